#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loopback.h"

namespace {

Status lastError(const char* what) {
  return Status::failure(std::string(what) + ": " + std::strerror(errno));
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

}  // namespace

Status listenOnLoopback(SocketHandle& listener, uint16_t& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return lastError("socket");
  sockaddr_in sa = loopback(0);
  socklen_t length = sizeof sa;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    const Status status = lastError("listen on 127.0.0.1");
    ::close(s);
    return status;
  }
  listener = s;
  port = ntohs(sa.sin_port);
  return Status::success();
}

Status connectToLoopback(uint16_t port, SocketHandle& client) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return lastError("socket");
  const sockaddr_in sa = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const Status status = lastError("connect to 127.0.0.1");
    ::close(s);
    return status;
  }
  client = s;
  return Status::success();
}

Status boundPort(SocketHandle socket, uint16_t& port) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return lastError("getsockname");
  }
  port = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(sa).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(sa).sin_port);
  return Status::success();
}

Status setBufferSizes(SocketHandle socket, int bytes) {
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0 ||
      ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
    return lastError("setsockopt");
  }
  return Status::success();
}

bool waitReadable(SocketHandle socket, Deadline deadline) {
  for (;;) {
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeLeft(deadline).count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}
