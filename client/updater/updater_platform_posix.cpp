#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "system_error.h"
#include "updater_platform.h"

extern char** environ;

namespace {

Status startFailure(const std::string& path, int code) {
  return systemFailure("cannot start " + path, static_cast<unsigned long>(code));
}

// The folder that holds `path`.
std::string folderOfPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Status identifyFile(const std::string& path, FileIdentity& out) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return lastSystemFailure({});
  out.volume = static_cast<uint64_t>(info.st_dev);
  out.fileHigh = 0;
  out.fileLow = static_cast<uint64_t>(info.st_ino);
  out.regularFile = S_ISREG(info.st_mode);
  return Status::success();
}

Status folderVolume(const std::string& path, uint64_t& volume) {
  const std::string folder = folderOfPath(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return lastSystemFailure({});
  volume = static_cast<uint64_t>(info.st_dev);
  return Status::success();
}

// rename(2) replaces a file at its new name in one step: no process ever finds the path
// missing. So the file at the target is not deleted here, which would leave no program at all
// should the rename fail next (another mount of the same file system, say): the attempt only
// tells whether it could be deleted, as the waiting loop needs, and leaves the replacing to the
// rename. An empty directory, which a file can't be renamed over, is removed as before.
Status deletePath(const std::string& path) {
  struct stat target {};
  if (::lstat(path.c_str(), &target) != 0) return lastSystemFailure({});
  if (S_ISDIR(target.st_mode)) {
    if (::rmdir(path.c_str()) != 0) return lastSystemFailure({});
    return Status::success();
  }
  // unlink's own conditions: a folder this user may write to and search, and, if that folder
  // is sticky (/tmp), the file or the folder this user's own, or the powers of root.
  const std::string folder = folderOfPath(path);
  struct stat parent {};
  if (::stat(folder.c_str(), &parent) != 0) return lastSystemFailure({});
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return lastSystemFailure({});
  }
  const uid_t user = ::geteuid();
  if ((parent.st_mode & S_ISVTX) != 0 && user != 0 && user != target.st_uid &&
      user != parent.st_uid) {
    return systemFailure({}, EPERM);
  }
  return Status::success();
}

Status moveReplacing(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return lastSystemFailure({});
  return Status::success();
}

Status startProgram(const std::string& path) {
  posix_spawn_file_actions_t actions;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) return startFailure(path, rc);
  // Only the standard streams pass on, as on Windows: whatever else the caller left open to the
  // updater is none of the new program's business. The closefrom action is glibc's, since 2.34;
  // macOS 14 and FreeBSD 13.0, for two, lack it (gnulib's list:
  // https://gnu.org/software/gnulib/manual/html_node/posix_005fspawn_005ffile_005factions_005faddclosefrom_005fnp.html).
  rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0) {
    std::string name = path;
    char* argv[] = {name.data(), nullptr};
    pid_t child = 0;
    // A name without a slash is looked up in PATH; any other path is started as it is.
    rc = posix_spawnp(&child, path.c_str(), &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return startFailure(path, rc);
  return Status::success();
}
