#include <poll.h>

#include <cerrno>

#include "socket_wait.h"

bool waitSocket(intptr_t socket, SocketEvent event, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const short events = event == SocketEvent::readable ? POLLIN : POLLOUT;
  for (;;) {
    pollfd p{static_cast<int>(socket), events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(untilDeadline(deadline).count()));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}
