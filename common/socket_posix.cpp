#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "deadline.h"
#include "socket.h"
#include "system_error.h"

Status startNetworking() { return Status::success(); }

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
