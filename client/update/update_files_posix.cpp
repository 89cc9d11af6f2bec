#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "system_error.h"
#include "update_files.h"

Status DownloadFile::create(const std::string& programPath) {
  discard();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = downloadNameFor(programPath);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path_ = std::move(name);
      handle_ = fd;
      return Status::success();
    }
    if (errno != EEXIST)
      return lastSystemFailure("cannot create a file in " + folderOf(programPath));
  }
  return Status::failure("cannot create a file in " + folderOf(programPath) +
                         ": every name tried is taken");
}

Status DownloadFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemFailure("cannot write " + path_);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Status::success();
}

Status DownloadFile::finish(const std::string& programPath) {
  struct stat program {};
  if (::stat(programPath.c_str(), &program) != 0)
    return lastSystemFailure("cannot read " + programPath);
  const int fd = static_cast<int>(handle_);
  // A program file that only half reached the disk must never replace a whole one.
  if (::fchmod(fd, program.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0 ||
      ::fsync(fd) != 0) {
    return lastSystemFailure("cannot write " + path_);
  }
  handle_ = -1;
  if (::close(fd) != 0) return lastSystemFailure("cannot write " + path_);
  return Status::success();
}

void DownloadFile::discard() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

std::string DownloadFile::keep() {
  std::string kept = std::move(path_);
  path_.clear();
  return kept;
}

Status deleteFileIfThere(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return lastSystemFailure("cannot delete " + path);
  return Status::success();
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folderWritable(const std::string& folder) {
  // access() would answer for the real user id and ignore read-only mounts; trying is exact.
  DownloadFile probe;
  return probe.create(folder + "quorv-write-test").ok();
}

std::string packageFileList(std::string_view package) {
  std::ifstream list("/var/lib/dpkg/info/" + std::string(package) + ".list");
  std::ostringstream text;
  text << list.rdbuf();
  return text.str();
}
