// Winsock's headers must come in this order.
#include <winsock2.h>

#include <ws2tcpip.h>

#include "loopback.h"
#include "system_error.h"

namespace {

Status lastError(const char* what) {
  return Status::failure(std::string(what) + ": " +
                         systemErrorText(static_cast<unsigned long>(WSAGetLastError())));
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

}  // namespace

// socket() makes overlapped sockets, and accepted sockets take their listener's attributes, so
// the server's side is overlapped as in the server.
Status listenOnLoopback(SocketHandle& listener, uint16_t& port) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return lastError("socket");
  sockaddr_in sa = loopback(0);
  int length = sizeof sa;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    const Status status = lastError("listen on 127.0.0.1");
    ::closesocket(s);
    return status;
  }
  listener = s;
  port = ntohs(sa.sin_port);
  return Status::success();
}

Status connectToLoopback(uint16_t port, SocketHandle& client) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return lastError("socket");
  const sockaddr_in sa = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    const Status status = lastError("connect to 127.0.0.1");
    ::closesocket(s);
    return status;
  }
  client = s;
  return Status::success();
}

Status boundPort(SocketHandle socket, uint16_t& port) {
  sockaddr_storage sa{};
  int length = sizeof sa;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return lastError("getsockname");
  }
  port = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(sa).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(sa).sin_port);
  return Status::success();
}

Status setBufferSizes(SocketHandle socket, int bytes) {
  const auto* value = reinterpret_cast<const char*>(&bytes);
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, value, sizeof bytes) != 0 ||
      ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, value, sizeof bytes) != 0) {
    return lastError("setsockopt");
  }
  return Status::success();
}

bool waitReadable(SocketHandle socket, Deadline deadline) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket, &readable);
  const auto left = timeLeft(deadline);
  timeval timeout{static_cast<long>(left.count() / 1000),
                  static_cast<long>(left.count() % 1000) * 1000};
  return ::select(0, &readable, nullptr, nullptr, &timeout) > 0;
}
