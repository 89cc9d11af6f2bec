#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "system_error.h"
#include "update_files.h"

namespace {

// A new file of this user's alone; -1 with `error` set when none could be made.
int createNew(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  error = fd < 0 ? errno : 0;
  return fd;
}

}  // namespace

Status DownloadFile::create(const std::string& programPath) {
  discard();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = downloadNameFor(programPath);
    int error = 0;
    const int fd = createNew(name, error);
    if (fd >= 0) {
      path_ = std::move(name);
      handle_ = fd;
      return Status::success();
    }
    if (error != EEXIST) {
      return systemFailure("cannot create a file in " + folderOf(programPath),
                           static_cast<unsigned long>(error));
    }
  }
  return Status::failure("cannot create a file in " + folderOf(programPath) +
                         ": every name tried is taken");
}

Status DownloadFile::createAt(const std::string& path) {
  discard();
  int error = 0;
  const int fd = createNew(path, error);
  if (fd < 0) {
    return systemFailure("cannot create " + path, static_cast<unsigned long>(error));
  }
  path_ = path;
  handle_ = fd;
  return Status::success();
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

Status DownloadFile::finish(const std::string& modeFrom) {
  const int fd = static_cast<int>(handle_);
  if (!modeFrom.empty()) {
    struct stat program {};
    if (::stat(modeFrom.c_str(), &program) != 0)
      return lastSystemFailure("cannot read " + modeFrom);
    if (::fchmod(fd, program.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0)
      return lastSystemFailure("cannot write " + path_);
  }
  // A program file that only half reached the disk must never replace a whole one.
  if (::fsync(fd) != 0) return lastSystemFailure("cannot write " + path_);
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

Status createPrivateFolder(std::string& folder) {
  const char* temporary = std::getenv("TMPDIR");
  std::string name = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
  if (!name.ends_with('/')) name += '/';
  name += "quorv-update-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr)
    return lastSystemFailure("cannot create a folder in " + folderOf(name));
  folder = name + "/";
  return Status::success();
}

void deleteFolderIfEmpty(const std::string& folder) { ::rmdir(folder.c_str()); }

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
