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

// The folder that holds `path`.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `folder` is this user's own, which nobody else may change: a file in it is then as
// the user left it. (Followed if it is a link: a link to a folder of one's own is one's own.)
Status checkOwnFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return lastSystemFailure("cannot use the folder " + folder);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Status::failure("the folder " + folder +
                           " is not this user's own (others may write to it)");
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
  // Neither through a symbolic link (ELOOP) nor waiting for a writer, as a FIFO's open would.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const unsigned long code = lastSystemError();
    return systemFailure("cannot read " + path, code,
                         code == ENOENT ? FailureKind::endOfStream : FailureKind::other);
  }
  struct stat st {};
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = lastSystemFailure("cannot read " + path);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    status = Status::failure(path + " is not a file of this user's own");
  } else {
    status = checkOwnFolder(folderOf(path));
  }
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  char buffer[512];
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

namespace {

// The new file beside `path` with `bytes`, flushed to the disk, its name in `fresh`; in a
// folder of this user's own, made if missing. Nothing is left behind on failure.
Status writeFresh(const std::string& path, std::string_view bytes, std::string& fresh) {
  if (Status s = makeParents(path); !s.ok()) return s;
  if (Status s = checkOwnFolder(folderOf(path)); !s.ok()) return s;
  fresh = newFileNameFor(path);
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemFailure("cannot write " + path);
  Status status = writeAll(fd, bytes, path);
  // Flushed before it takes the name: after a crash the name holds the old bytes or the new,
  // whole.
  if (status.ok() && ::fsync(fd) != 0) status = lastSystemFailure("cannot write " + path);
  if (::close(fd) != 0 && status.ok()) status = lastSystemFailure("cannot write " + path);
  if (!status.ok()) ::unlink(fresh.c_str());
  return status;
}

}  // namespace

Status writeFileAtomically(const std::string& path, std::string_view bytes) {
  std::string fresh;
  if (Status s = writeFresh(path, bytes, fresh); !s.ok()) return s;
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const Status status = lastSystemFailure("cannot write " + path);
    ::unlink(fresh.c_str());
    return status;
  }
  return Status::success();
}

Status createFileAtomically(const std::string& path, std::string_view bytes, bool& created) {
  created = false;
  std::string fresh;
  if (Status s = writeFresh(path, bytes, fresh); !s.ok()) return s;
  // link() never replaces: EEXIST when another program's file got there first.
  Status status;
  if (::link(fresh.c_str(), path.c_str()) == 0) {
    created = true;
  } else if (errno == EPERM || errno == EOPNOTSUPP) {
    // A file system without hard links (FAT, some network ones): the rename, which may replace
    // a file made at the same moment, is the best there is.
    created = ::rename(fresh.c_str(), path.c_str()) == 0;
    if (!created) status = lastSystemFailure("cannot write " + path);
  } else if (errno != EEXIST) {
    status = lastSystemFailure("cannot write " + path);
  }
  ::unlink(fresh.c_str());
  return status;
}
