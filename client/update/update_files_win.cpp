#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <algorithm>
#include <string>

#include "system_error.h"
#include "update_files.h"
#include "wide_text_win.h"

namespace {

// Paths are WTF-8, so that any name Windows allows survives.
std::wstring wtf8ToWide(const std::string& text) {
  return wideFromUtf8(text, Surrogates::accepted);
}

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

// Others may read it (Windows' own scanners do) and the updater must be able to move it once it
// is closed; it is never opened for writing twice.
HANDLE createNew(const std::string& path) {
  return CreateFileW(wtf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Status DownloadFile::create(const std::string& programPath) {
  discard();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = downloadNameFor(programPath);
    const HANDLE file = createNew(name);
    if (file != INVALID_HANDLE_VALUE) {
      path_ = std::move(name);
      handle_ = reinterpret_cast<intptr_t>(file);
      return Status::success();
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      return lastSystemFailure("cannot create a file in " + folderOf(programPath));
    }
  }
  return Status::failure("cannot create a file in " + folderOf(programPath) +
                         ": every name tried is taken");
}

Status DownloadFile::createAt(const std::string& path) {
  discard();
  const HANDLE file = createNew(path);
  if (file == INVALID_HANDLE_VALUE) return lastSystemFailure("cannot create " + path);
  path_ = path;
  handle_ = reinterpret_cast<intptr_t>(file);
  return Status::success();
}

Status DownloadFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(asHandle(handle_), bytes.data(), piece, &written, nullptr)) {
      return lastSystemFailure("cannot write " + path_);
    }
    bytes.remove_prefix(written);
  }
  return Status::success();
}

Status DownloadFile::finish(const std::string&) {
  const HANDLE file = asHandle(handle_);
  // A program file that only half reached the disk must never replace a whole one.
  const bool flushed = FlushFileBuffers(file);
  const DWORD code = GetLastError();
  handle_ = kNoHandle;
  const bool closed = CloseHandle(file);
  if (!flushed) return systemFailure("cannot write " + path_, code);
  if (!closed) return lastSystemFailure("cannot write " + path_);
  return Status::success();
}

void DownloadFile::discard() {
  if (handle_ != kNoHandle) CloseHandle(asHandle(handle_));
  handle_ = kNoHandle;
  if (!path_.empty()) DeleteFileW(wtf8ToWide(path_).c_str());
  path_.clear();
}

std::string DownloadFile::keep() {
  std::string kept = std::move(path_);
  path_.clear();
  return kept;
}

Status deleteFileIfThere(const std::string& path) {
  if (!DeleteFileW(wtf8ToWide(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return lastSystemFailure("cannot delete " + path);
  }
  return Status::success();
}

namespace {

// "D:P(A;OICI;FA;;;<this user>)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)": full control for this user,
// SYSTEM and the Administrators, inherited by what the folder holds, and nothing inherited from
// the folder above (P). Empty when this user's SID can't be read.
std::wstring privateFolderAccess() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid);
  }
  CloseHandle(token);
  if (sid == nullptr) return {};
  std::wstring access =
      L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  LocalFree(sid);
  return access;
}

}  // namespace

Status createPrivateFolder(std::string& folder) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) {
    return lastSystemFailure("cannot find the folder for temporary files");
  }
  const std::string base = utf8FromWide(std::wstring_view(temporary, length), Surrogates::accepted);
  const std::wstring access = privateFolderAccess();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (access.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            access.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return lastSystemFailure("cannot make a folder of this user's own in " + base);
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  Status made =
      Status::failure("cannot create a folder in " + base + ": every name tried is taken");
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = uniqueName(base + "quorv-update-");
    if (CreateDirectoryW(wtf8ToWide(name).c_str(), &attributes)) {
      folder = name + "\\";
      made = Status::success();
      break;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      made = lastSystemFailure("cannot create a folder in " + base);
      break;
    }
  }
  LocalFree(descriptor);
  return made;
}

void deleteFolderIfEmpty(const std::string& folder) {
  RemoveDirectoryW(wtf8ToWide(folder).c_str());
}

bool fileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wtf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderWritable(const std::string& folder) {
  DownloadFile probe;
  return probe.create(folder + "quorv-write-test").ok();
}

std::string packageFileList(std::string_view) { return {}; }
