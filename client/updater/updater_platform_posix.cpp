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
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return lastSystemFailure({});
  volume = static_cast<uint64_t>(info.st_dev);
  return Status::success();
}

Status deletePath(const std::string& path) {
  if (std::remove(path.c_str()) != 0) return lastSystemFailure({});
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
