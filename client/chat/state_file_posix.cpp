#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "state_file.h"
#include "system_error.h"

namespace {

// The home folder: HOME, or else the password database's entry for this user.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

// Makes each missing folder of `path`'s parent, for this user alone.
Status makeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return lastSystemFailure("cannot make the folder " + folder);
    }
  }
  return Status::success();
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemFailure("cannot write " + path);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return Status::success();
}

}  // namespace

Status userStateFile(std::string_view name, std::string& path) {
  std::string folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    folder = state;
  } else if (const std::string home = homeFolder(); !home.empty()) {
    folder = home + "/.local/state";
  } else {
    return Status::failure("no home folder is known: HOME is not set");
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  path = folder + "/quorv/" + std::string(name);
  return Status::success();
}

Status readSmallFile(const std::string& path, size_t limit, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const unsigned long code = lastSystemError();
    return systemFailure("cannot read " + path, code,
                         code == ENOENT ? FailureKind::endOfStream : FailureKind::other);
  }
  char buffer[512];
  Status status;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = lastSystemFailure("cannot read " + path);
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > limit) {
      status = Status::failure(path + " is longer than " + std::to_string(limit) + " bytes");
      break;
    }
  }
  ::close(fd);
  return status;
}

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  if (Status s = makeParents(path); !s.ok()) return s;
  const std::string fresh = newFileNameFor(path);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemFailure("cannot write " + path);
  Status status = writeAll(fd, bytes, path);
  // Flushed before the rename: after a crash the name holds the old bytes or the new, whole.
  if (status.ok() && ::fsync(fd) != 0) status = lastSystemFailure("cannot write " + path);
  if (::close(fd) != 0 && status.ok()) status = lastSystemFailure("cannot write " + path);
  if (status.ok() && ::rename(fresh.c_str(), path.c_str()) != 0) {
    status = lastSystemFailure("cannot write " + path);
  }
  if (!status.ok()) ::unlink(fresh.c_str());
  return status;
}
