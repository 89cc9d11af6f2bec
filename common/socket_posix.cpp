#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "deadline.h"
#include "socket.h"
#include "system_error.h"

Status startNetworking() { return Status::success(); }

// A login shell's soft limit (commonly 1,024) would stop a program near a thousand clients while
// the hard limit allows far more: the soft limit goes up to the hard one, as the Go runtime does
// for every program. Nothing here uses select(), so descriptors above 1,023 are safe. A failure
// leaves the limit as it was, and nothing else.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

SocketHandle openSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

void closeSocket(SocketHandle socket) { ::close(socket); }

unsigned long lastSocketError() { return static_cast<unsigned long>(errno); }

bool waitForSocket(SocketHandle socket, SocketWait what, std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  const short events = what == SocketWait::readable ? POLLIN : POLLOUT;
  for (;;) {
    pollfd p{socket, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeLeft(deadline).count()));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}
