// What an update needs of the file system: the program's own path, a new file beside it to
// download into, and the facts that say whether the person running it may replace it.
// Linux: update_files_posix.cpp; Windows: update_files_win.cpp. Paths are UTF-8 (WTF-8 on
// Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "program_path.h"
#include "status.h"

// The folder part of `path` and its last separator ("/tmp/a/quorv-chat" -> "/tmp/a/").
std::string folderOf(std::string_view path);

// A file being downloaded: created new (never an existing one), by default in the folder of
// the program it will replace under a name of its own, open to this user alone. Unless kept,
// it is deleted when it goes out of scope, whatever went wrong.
class DownloadFile {
 public:
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { discard(); }

  // Beside the program at `programPath` (downloadNameFor).
  Status create(const std::string& programPath);
  // At `path` itself; fails when anything is there already.
  Status createAt(const std::string& path);
  Status write(std::string_view bytes);
  // Flushed to the disk and closed; POSIX: given the permission bits of the file `modeFrom`
  // (the program it replaces, so that it can run once it is moved into place), unless empty.
  Status finish(const std::string& modeFrom);
  // Closes and deletes it.
  void discard();
  // The file stays where it is: its new owner (the updater, or the person) takes it.
  std::string keep();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

// A new folder of this user's own for a file that the person is to run (the new release's
// setup.exe), in the system's folder for temporary files, so that nobody else can replace the
// file between its check and its use: Linux, mkdtemp's mode 0700 under $TMPDIR or /tmp;
// Windows, under the user's %TEMP%, with a protected access list of its own (this user,
// SYSTEM, Administrators), which holds even where TEMP names a folder that others may write.
// `folder` gets its path, with a separator at the end.
Status createPrivateFolder(std::string& folder);

// Removes `folder` if it is empty; anything else is left alone.
void deleteFolderIfEmpty(const std::string& folder);

// `prefix` and 16 random hex digits.
std::string uniqueName(std::string_view prefix);

// A fresh name for a download beside `programPath`: its name, ".download-" and random hex
// digits.
std::string downloadNameFor(const std::string& programPath);

// Deletes a file; a file that is not there counts as deleted.
Status deleteFileIfThere(const std::string& path);

bool fileExists(const std::string& path);

// Whether this user may create files in `folder`, found by making and deleting one.
bool folderWritable(const std::string& folder);

// The package manager's list of the files of the package `package` (dpkg's
// /var/lib/dpkg/info/<package>.list), or empty where there is none (Windows).
std::string packageFileList(std::string_view package);
