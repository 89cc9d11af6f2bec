#include <windows.h>

#include <string>

#include "log_folder_walk.h"
#include "log_folder_win.h"
#include "system_error.h"
#include "wide_text_win.h"

namespace {

// The folders on the way to the log folder, each held open from the moment it is opened.
class HeldFolders final : public FolderWalk {
 public:
  explicit HeldFolders(std::wstring base) : path_(std::move(base)) {}
  ~HeldFolders() override {
    for (HANDLE h : held_) CloseHandle(h);
  }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  Status open(const std::string& name, FolderKind& kind) override {
    const std::wstring path = path_ + L"\\" + wideFromUtf8(name);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return lastSystemFailure("making it");
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, not what it leads to. Listing access,
    // unlike attributes alone, takes part in sharing, so the missing FILE_SHARE_DELETE keeps
    // anyone from renaming or deleting the folder (or putting a link in its place) while held.
    // https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/wdm/nf-wdm-iocheckshareaccess
    HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastSystemFailure("opening it");
    held_.push_back(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return lastSystemFailure("reading its attributes");
    // The path's attributes too: Wine (8.0) opens what a link (a Unix symbolic link there)
    // leads to even with FILE_FLAG_OPEN_REPARSE_POINT, and shows the link only in the
    // attributes of its path. On Windows both agree, the name being held in place.
    const DWORD byPath = GetFileAttributesW(path.c_str());
    const DWORD attributes =
        info.dwFileAttributes | (byPath == INVALID_FILE_ATTRIBUTES ? 0 : byPath);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      kind = FolderKind::link;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      kind = FolderKind::folder;
    } else {
      kind = FolderKind::other;
    }
    path_ = path;
    return Status::success();
  }

  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;  // the folder opened last
  std::vector<HANDLE> held_;
};

class FolderLogFiles final : public LogFiles {
 public:
  explicit FolderLogFiles(std::wstring folder, std::unique_ptr<HeldFolders> way = nullptr)
      : folder_(std::move(folder)), way_(std::move(way)) {}
  ~FolderLogFiles() override { closeOpen(); }

  Status append(const std::string& name, std::string_view bytes) override {
    if (open_ == INVALID_HANDLE_VALUE || openName_ != name) {
      closeOpen();
      // Readers may open, rename or delete the file meanwhile (a text editor, the rotation of
      // an older host), hence the full sharing.
      open_ = CreateFileW(path(name).c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (open_ == INVALID_HANDLE_VALUE) return lastSystemFailure("opening " + name);
      openName_ = name;
    }
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(open_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0) {
        Status s = lastSystemFailure("writing " + name);
        // Opened afresh next time: a handle that failed once may be in any state.
        closeOpen();
        return s;
      }
      bytes.remove_prefix(written);
    }
    return Status::success();
  }

  uint64_t size(const std::string& name) override {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path(name).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (openName_ == from || openName_ == to) closeOpen();
    if (!MoveFileExW(path(from).c_str(), path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return lastSystemFailure("renaming " + from + " to " + to);
    }
    return Status::success();
  }

  Status remove(const std::string& name) override {
    if (openName_ == name) closeOpen();
    // A file that a reader still holds open only disappears when the reader closes it, and
    // until then its name can't be taken by the rotation's next rename. Moved aside first, it
    // frees its name at once.
    // https://learn.microsoft.com/en-us/windows/win32/api/fileapi/nf-fileapi-deletefilew
    const std::wstring aside = path(name) + L".deleted-" + std::to_wstring(GetTickCount64());
    if (!MoveFileExW(path(name).c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Status::success();
      return systemFailure("removing " + name, code);
    }
    DeleteFileW(aside.c_str());
    return Status::success();
  }

 private:
  std::wstring path(const std::string& name) const { return folder_ + L"\\" + wideFromUtf8(name); }

  void closeOpen() {
    if (open_ != INVALID_HANDLE_VALUE) CloseHandle(open_);
    open_ = INVALID_HANDLE_VALUE;
    openName_.clear();
  }

  std::wstring folder_;
  std::unique_ptr<HeldFolders> way_;  // the folders on the way, held open while the log lives
  HANDLE open_ = INVALID_HANDLE_VALUE;
  std::string openName_;
};

}  // namespace

std::unique_ptr<LogFiles> openLogFolder(const std::wstring& folder) {
  return std::make_unique<FolderLogFiles>(folder);
}

Status openLogFolderBelow(const std::wstring& base, const std::string& shownBase,
                          const std::vector<std::string>& names, std::unique_ptr<LogFiles>& files) {
  auto way = std::make_unique<HeldFolders>(base);
  if (Status s = walkToLogFolder(*way, shownBase, names); !s.ok()) return s;
  std::wstring folder = way->path();
  files = std::make_unique<FolderLogFiles>(std::move(folder), std::move(way));
  return Status::success();
}
