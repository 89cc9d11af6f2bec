#include <windows.h>

#include <shlobj.h>

#include <algorithm>

#include "state_file.h"
#include "system_error.h"
#include "wide_text_win.h"

namespace {

// Paths are WTF-8, so that any name Windows allows survives.
std::wstring wide(const std::string& text) { return wideFromUtf8(text, Surrogates::accepted); }

// %LOCALAPPDATA%, or the known folder it normally names when the environment lacks it.
std::string localAppData() {
  wchar_t value[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value, ARRAYSIZE(value));
  if (n > 0 && n < ARRAYSIZE(value)) return utf8FromWide(value, Surrogates::accepted);
  PWSTR known = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK) {
    folder = utf8FromWide(known, Surrogates::accepted);
  }
  CoTaskMemFree(known);
  return folder;
}

// Makes each missing folder of `path`'s parent.
Status makeParents(const std::string& path) {
  // Past the drive ("C:\") or the share ("\\server\share\") that the path begins with.
  size_t start = 0;
  if (path.starts_with("\\\\")) {
    start = path.find('\\', path.find('\\', 2) + 1);
    if (start == std::string::npos) return Status::success();
  } else if (path.size() > 2 && path[1] == ':') {
    start = 2;
  }
  for (size_t separator = path.find_first_of("\\/", start + 1); separator != std::string::npos;
       separator = path.find_first_of("\\/", separator + 1)) {
    const std::wstring folder = wide(path.substr(0, separator));
    // Looked at first: a folder that exists may still refuse CreateDirectory (ACCESS_DENIED).
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastSystemFailure("cannot make the folder " + path.substr(0, separator));
    }
  }
  return Status::success();
}

}  // namespace

Status userStateFile(std::string_view name, std::string& path) {
  std::string folder = localAppData();
  if (folder.empty()) return Status::failure("no folder for this user's data is known");
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  path = folder + "\\QUORV\\" + std::string(name);
  return Status::success();
}

Status readSmallFile(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  const HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const unsigned long code = lastSystemError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return systemFailure("cannot read " + path, code,
                         missing ? FailureKind::endOfStream : FailureKind::other);
  }
  char buffer[512];
  Status status;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      status = lastSystemFailure("cannot read " + path);
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
    if (bytes.size() > limit) {
      status = Status::failure(path + " is longer than " + std::to_string(limit) + " bytes");
      break;
    }
  }
  CloseHandle(file);
  return status;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (Status s = makeParents(path); !s.ok()) return s;
  const std::string fresh = newFileNameFor(path);
  const HANDLE file = CreateFileW(wide(fresh).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastSystemFailure("cannot write " + path);
  Status status;
  while (status.ok() && !bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
      status = lastSystemFailure("cannot write " + path);
    }
    bytes.remove_prefix(written);
  }
  // Flushed before the rename: after a crash the name holds the old bytes or the new, whole.
  if (status.ok() && !FlushFileBuffers(file)) status = lastSystemFailure("cannot write " + path);
  CloseHandle(file);
  if (status.ok() && !MoveFileExW(wide(fresh).c_str(), wide(path).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    status = lastSystemFailure("cannot write " + path);
  }
  if (!status.ok()) DeleteFileW(wide(fresh).c_str());
  return status;
}
