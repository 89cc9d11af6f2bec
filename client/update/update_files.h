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

// A file being downloaded: created new (never an existing one) in the folder of the program
// it will replace, under a name of its own, open to this user alone. Unless kept, it is
// deleted when it goes out of scope, whatever went wrong.
class DownloadFile {
 public:
  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { discard(); }

  Status create(const std::string& programPath);
  Status write(std::string_view bytes);
  // Flushed to the disk and closed; POSIX: given the program file's permission bits, so that
  // it can run once it is moved into place.
  Status finish(const std::string& programPath);
  // Closes and deletes it.
  void discard();
  // The file stays where it is: its new owner (the updater) moves it.
  std::string keep();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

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
