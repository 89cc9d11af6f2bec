#include "hermetic.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "system_error.h"

namespace {

Status bringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return lastSystemFailure("socket for interface flags");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  Status status;
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    status = lastSystemFailure("SIOCGIFFLAGS lo");
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) status = lastSystemFailure("SIOCSIFFLAGS lo");
  }
  close(fd);
  return status;
}

Status makeDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return lastSystemFailure("mkdir " + path);
  return Status::success();
}

}  // namespace

Status enterPrivateNetwork() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return lastSystemFailure("unshare(CLONE_NEWNET | CLONE_NEWNS) (needs root)");
  }
  // Without this, the tmpfs below would propagate back to the host's mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return lastSystemFailure("making mounts private");
  }
  // Only the wineserver's folder is replaced, never /tmp itself: the checkout or the build may
  // live under /tmp.
  const std::string wineDir = "/tmp/.wine-" + std::to_string(getuid());
  if (Status s = makeDirectory("/tmp", 01777); !s.ok()) return s;
  if (Status s = makeDirectory(wineDir, 0700); !s.ok()) return s;
  if (mount("tmpfs", wineDir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
    return lastSystemFailure("mounting a tmpfs on " + wineDir);
  }
  // Debian's Wine keeps the wineserver's socket in $TMPDIR/<name recorded in the prefix's
  // "wineserver" file>, not in /tmp/.wine-<uid>: with TMPDIR on the private folder, every
  // Wine program started from here finds this namespace's wineserver, whichever Wine it is.
  if (setenv("TMPDIR", wineDir.c_str(), 1) != 0) return lastSystemFailure("setting TMPDIR");
  // Wine's helpers (the wineserver, services) outlive the program that started them; as a
  // subreaper this process gets them back to reap, rather than leaving zombies to an init
  // that may not reap them.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    return lastSystemFailure("PR_SET_CHILD_SUBREAPER");
  return bringLoopbackUp();
}

Status runIp(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = runProgram(argv, std::chrono::seconds(10));
  if (!result.status.ok()) return result.status;
  if (!result.exit.exited || result.exit.code != 0) {
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    return Status::failure(command + ": " + result.exit.describe() + " " + result.err);
  }
  return Status::success();
}

Status addLoopbackAddress(const std::string& addressWithPrefix) {
  return runIp({"addr", "add", addressWithPrefix, "dev", "lo"});
}
