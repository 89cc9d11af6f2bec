#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "command_line.h"
#include "program_lookup.h"
#include "system_error.h"
#include "updater_platform.h"
#include "utf16.h"
#include "wide_text_win.h"

namespace {

// Paths are WTF-8 (updater.h), so that a name with an unpaired surrogate, which Windows
// allows, reaches the system unchanged.
std::wstring widen(const std::string& text) { return wideFromUtf8(text, Surrogates::accepted); }

std::string narrow(const wchar_t* text, size_t length) {
  return utf8FromWide(std::wstring_view(text, length), Surrogates::accepted);
}

// Opens a file or folder for reading its attributes only: that conflicts with no other
// process's sharing mode, so a target in use can be identified too.
HANDLE openForAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Status readIdentity(HANDLE file, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return lastSystemFailure({});
  out.volume = info.dwVolumeSerialNumber;
  out.fileHigh = 0;
  out.fileLow = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // ReFS needs all 128 bits of the file ID to tell files apart.
  FILE_ID_INFO wide{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &wide, sizeof wide)) {
    uint64_t halves[2];
    static_assert(sizeof halves == sizeof wide.FileId.Identifier);
    memcpy(halves, wide.FileId.Identifier, sizeof halves);
    out.fileLow = halves[0];
    out.fileHigh = halves[1];
  }
  out.regularFile = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                    GetFileType(file) == FILE_TYPE_DISK;
  return Status::success();
}

bool isFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string environmentText(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (int tries = 0; tries < 4; ++tries) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) return narrow(value.data(), length);
    value.resize(length);  // too small: `length` is the size needed, terminator included
  }
  return {};
}

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (words == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(words[i], wcslen(words[i])));
  LocalFree(words);
  return args;
}

Status identifyFile(const std::string& path, FileIdentity& out) {
  const HANDLE file = openForAttributes(widen(path));
  if (file == INVALID_HANDLE_VALUE) return lastSystemFailure({});
  const Status status = readIdentity(file, out);
  CloseHandle(file);
  return status;
}

Status folderVolume(const std::string& path, uint64_t& volume) {
  const std::wstring wide = widen(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return lastSystemFailure({});
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return lastSystemFailure({});
  full.resize(length);
  const size_t separator = full.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return Status::failure("no folder in " + path);
  full.resize(separator + 1);

  const HANDLE folder = openForAttributes(full);
  if (folder == INVALID_HANDLE_VALUE) return lastSystemFailure({});
  FileIdentity identity;
  const Status status = readIdentity(folder, identity);
  CloseHandle(folder);
  if (status.ok()) volume = identity.volume;
  return status;
}

Status deletePath(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastSystemFailure({});
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) {
    DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (writable == 0) writable = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(wide.c_str(), writable)) return lastSystemFailure({});
  }
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(wide.c_str())
                                                                    : DeleteFileW(wide.c_str());
  if (removed) return Status::success();
  const DWORD code = GetLastError();
  // A target still in use keeps its read-only mark until the attempt that deletes it.
  if (readOnly) SetFileAttributesW(wide.c_str(), attributes);
  return systemFailure({}, code);
}

Status moveReplacing(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return lastSystemFailure({});
  }
  return Status::success();
}

Status startProgram(const std::string& path) {
  const std::string program =
      findWindowsProgram(path, environmentText(L"PATHEXT"), environmentText(L"PATH"), isFile);
  const auto failure = [&](DWORD code) {
    // Some of these messages name the program as "%1" ("%1 is not a valid Win32 application.").
    std::string reason = systemErrorText(code);
    for (size_t at = reason.find("%1"); at != std::string::npos; at = reason.find("%1", at)) {
      reason.replace(at, 2, program);
      at += program.size();
    }
    return Status::failure("cannot start " + program + ": " + reason);
  };

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);

  // The new program gets the standard streams and nothing else that this process may have
  // inherited from its caller. A handle may be listed only once and must be inheritable.
  HANDLE handles[3];
  size_t handleCount = 0;
  for (HANDLE h : {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                   startup.StartupInfo.hStdError}) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
    if (std::find(handles, handles + handleCount, h) != handles + handleCount) continue;
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
    handles[handleCount++] = h;
  }

  SIZE_T listSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::string listMemory(listSize, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return failure(GetLastError());
  // An empty list would let every inheritable handle through, so then nothing is inherited.
  const BOOL inherit = handleCount > 0;
  if (inherit && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                            handleCount * sizeof(HANDLE), nullptr, nullptr)) {
    const DWORD code = GetLastError();
    DeleteProcThreadAttributeList(list);
    return failure(code);
  }
  startup.lpAttributeList = list;

  const std::u16string commandLine = commandLineFor(utf16FromUtf8(path, Surrogates::accepted));
  // CreateProcessW may write into its command line.
  std::wstring writable(commandLine.begin(), commandLine.end());
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(widen(program).c_str(), writable.data(), nullptr, nullptr,
                                      inherit, EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                      &startup.StartupInfo, &process);
  const DWORD code = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!started) return failure(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Status::success();
}
