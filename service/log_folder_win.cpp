#include <windows.h>

#include <string>

#include "log_folder_win.h"
#include "system_error.h"
#include "wide_text_win.h"

namespace {

class FolderLogFiles final : public LogFiles {
 public:
  explicit FolderLogFiles(std::wstring folder) : folder_(std::move(folder)) {}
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
  HANDLE open_ = INVALID_HANDLE_VALUE;
  std::string openName_;
};

}  // namespace

std::unique_ptr<LogFiles> openLogFolder(const std::wstring& folder) {
  return std::make_unique<FolderLogFiles>(folder);
}
