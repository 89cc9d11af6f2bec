#include <windows.h>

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

}  // namespace

Status DownloadFile::create(const std::string& programPath) {
  discard();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = downloadNameFor(programPath);
    // Others may read it (Windows' own scanners do) and the updater must be able to move it
    // once it is closed; it is never opened for writing twice.
    const HANDLE file =
        CreateFileW(wtf8ToWide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool fileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wtf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderWritable(const std::string& folder) {
  DownloadFile probe;
  return probe.create(folder + "quorv-write-test").ok();
}

std::string packageFileList(std::string_view) { return {}; }
