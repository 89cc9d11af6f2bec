#include <windows.h>

#include <shlobj.h>

#include <algorithm>

#include "state_file.h"
#include "system_error.h"
#include "wide_text_win.h"

namespace {

// Paths are WTF-8, so that any name Windows allows survives.
std::wstring wide(const std::string& text) { return wideFromUtf8(text, Surrogates::accepted); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A path that names the same place from any current folder: a drive's ("C:\...") or a share's
// ("\\server\share\..."). "C:x" and "\x" depend on the current folder of a drive, or the drive.
bool isAbsolutePath(std::wstring_view path) {
  if (path.size() >= 3 && path[1] == L':' && isSeparator(path[2])) {
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  }
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]);
}

// %LOCALAPPDATA%, or the known folder it normally names when the environment lacks it or names
// no absolute path (a relative one would put the file wherever quorv-chat was started).
std::string localAppData() {
  wchar_t value[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", value, ARRAYSIZE(value));
  if (n > 0 && n < ARRAYSIZE(value) && isAbsolutePath(std::wstring_view(value, n))) {
    return utf8FromWide(value, Surrogates::accepted);
  }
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
  // The reparse point itself, if it is one, never what it leads to.
  const HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const unsigned long code = lastSystemError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return systemFailure("cannot read " + path, code,
                         missing ? FailureKind::endOfStream : FailureKind::other);
  }
  // The path's attributes too: Wine (8.0) opens what a link (a Unix symbolic link there) leads
  // to even with FILE_FLAG_OPEN_REPARSE_POINT, and shows the link only in the attributes of its
  // path (as service/log_folder_win.cpp finds). On Windows both agree.
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD byPath = GetFileAttributesW(wide(path).c_str());
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      ((info.dwFileAttributes | (byPath == INVALID_FILE_ATTRIBUTES ? 0 : byPath)) &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    return Status::failure(path + " is not a file");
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

namespace {

// The new file beside `path` with `bytes`, flushed to the disk, its name in `fresh`; its folder
// made if missing. Nothing is left behind on failure.
Status writeFresh(const std::string& path, std::string_view bytes, std::string& fresh) {
  if (Status s = makeParents(path); !s.ok()) return s;
  fresh = newFileNameFor(path);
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
  // Flushed before it takes the name: after a crash the name holds the old bytes or the new,
  // whole.
  if (status.ok() && !FlushFileBuffers(file)) status = lastSystemFailure("cannot write " + path);
  CloseHandle(file);
  if (!status.ok()) DeleteFileW(wide(fresh).c_str());
  return status;
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string fresh;
  if (Status s = writeFresh(path, bytes, fresh); !s.ok()) return s;
  if (!MoveFileExW(wide(fresh).c_str(), wide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const Status status = lastSystemFailure("cannot write " + path);
    DeleteFileW(wide(fresh).c_str());
    return status;
  }
  return Status::success();
}

Status createFileAtomically(const std::string& path, std::string_view bytes, bool& created) {
  created = false;
  std::string fresh;
  if (Status s = writeFresh(path, bytes, fresh); !s.ok()) return s;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when another program's file got there
  // first.
  if (MoveFileExW(wide(fresh).c_str(), wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
    created = true;
    return Status::success();
  }
  const unsigned long code = lastSystemError();
  DeleteFileW(wide(fresh).c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Status::success();
  return systemFailure("cannot write " + path, code, FailureKind::other);
}
