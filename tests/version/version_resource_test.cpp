// Each program's version resource (what Explorer's Details tab shows) carries the project's
// version, and its manifest asks for no elevation and names Windows 10/11.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Program {
  const wchar_t* path;
  const wchar_t* originalFilename;
};

const Program kPrograms[] = {
    {QUORV_SERVER_EXE, L"server.exe"},   {QUORV_UPDATER_EXE, L"quorv-updater.exe"},
    {QUORV_CHAT_EXE, L"quorv-chat.exe"}, {QUORV_SERVICE_EXE, L"quorv-service.exe"},
    {QUORV_WEB_EXE, L"quorv-web.exe"},
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The whole version resource, as GetFileVersionInfoW gives it; empty when there is none.
std::vector<unsigned char> versionInfo(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data())) info.clear();
  return info;
}

// A value of the string table named by the resource's first translation.
std::wstring stringValue(std::vector<unsigned char>& info, const wchar_t* name) {
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return L"(no translation)";
  }
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
           translation->codePage, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &length)) {
    return L"(missing)";
  }
  return std::wstring(value, length > 0 ? length - 1 : 0);  // length counts the terminator
}

TEST(VersionResource, CarriesTheProjectVersion) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(narrow(program.path));
    std::vector<unsigned char> info = versionInfo(program.path);
    ASSERT_FALSE(info.empty()) << "no version resource, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(QUORV_VERSION_MINOR, QUORV_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, QUORV_VERSION_PATCH));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    EXPECT_EQ(narrow(stringValue(info, L"FileVersion")), narrow(QUORV_VERSION));
    EXPECT_EQ(narrow(stringValue(info, L"ProductVersion")), narrow(QUORV_VERSION));
    EXPECT_EQ(narrow(stringValue(info, L"ProductName")), "QUORV");
    EXPECT_EQ(narrow(stringValue(info, L"OriginalFilename")), narrow(program.originalFilename));
    EXPECT_EQ(narrow(stringValue(info, L"FileDescription")).rfind("QUORV ", 0), 0u);
    EXPECT_EQ(narrow(stringValue(info, L"LegalCopyright")).rfind("Copyright (c) ", 0), 0u);
  }
}

TEST(Manifest, RunsAsInvokerOnWindows10And11) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(narrow(program.path));
    HMODULE module = LoadLibraryExW(program.path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    std::string manifest;
    if (resource != nullptr) {
      const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
      if (bytes != nullptr) manifest.assign(bytes, SizeofResource(module, resource));
    }
    FreeLibrary(module);
    ASSERT_FALSE(manifest.empty()) << "no manifest resource";
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos)
        << manifest;
  }
}

}  // namespace
