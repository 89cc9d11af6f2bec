#include "loopback.h"

#include "socket_address.h"  // the sockets API's headers, POSIX's or Winsock's

namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// Closes `socket` and gives `status`, which was taken before the close could change the error.
Status closing(SocketHandle socket, Status status) {
  closeSocket(socket);
  return status;
}

}  // namespace

Status listenOnLoopback(SocketHandle& listener, uint16_t& port) {
  const SocketHandle s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kInvalidSocket) return lastSocketFailure("socket");
  const sockaddr_in sa = loopback(0);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s, 8) != 0) {
    return closing(s, lastSocketFailure("listen on 127.0.0.1"));
  }
  if (Status status = boundPort(s, port); !status.ok()) return closing(s, status);
  listener = s;
  return Status::success();
}

Status connectToLoopback(uint16_t port, SocketHandle& client) {
  const SocketHandle s = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kInvalidSocket) return lastSocketFailure("socket");
  const sockaddr_in sa = loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    return closing(s, lastSocketFailure("connect to 127.0.0.1"));
  }
  client = s;
  return Status::success();
}

Status acceptOnLoopback(SocketHandle listener, std::chrono::milliseconds timeout,
                        SocketHandle& connection) {
  if (!waitForSocket(listener, SocketWait::readable, timeout)) {
    return Status::failure(FailureKind::timedOut, "no connection");
  }
  // Winsock: an accepted socket takes its listener's attributes, so it is overlapped as
  // openSocket made the listener, as the programs' accepted sockets are.
  const SocketHandle s = ::accept(listener, nullptr, nullptr);
  if (s == kInvalidSocket) return lastSocketFailure("accept");
  connection = s;
  return Status::success();
}

Status setBufferSizes(SocketHandle socket, int bytes) {
  const auto* value = reinterpret_cast<const char*>(&bytes);
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, value, sizeof bytes) != 0 ||
      ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, value, sizeof bytes) != 0) {
    return lastSocketFailure("setsockopt");
  }
  return Status::success();
}

Status boundPort(SocketHandle socket, uint16_t& port) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  Endpoint bound;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return lastSocketFailure("getsockname");
  }
  if (!endpointFromSockaddr(sa, bound)) return Status::failure("getsockname: no IP address");
  port = bound.port;
  return Status::success();
}

Status peerPort(SocketHandle socket, uint16_t& port) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  Endpoint peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
    return lastSocketFailure("getpeername");
  }
  if (!endpointFromSockaddr(sa, peer)) return Status::failure("getpeername: no IP address");
  port = peer.port;
  return Status::success();
}

Status sendAll(SocketHandle socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = sendSome(socket, bytes);
    if (n < 0) return lastSocketFailure("send");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::success();
}

Status receiveBytes(SocketHandle socket, std::string& bytes, size_t count,
                    std::chrono::milliseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    if (!waitReadable(socket, deadline)) {
      return Status::failure(FailureKind::timedOut, "timed out with \"" + bytes + "\"");
    }
    char buffer[4096];
    const long n = receiveSome(socket, buffer, sizeof buffer);
    if (n == 0) return Status::failure(FailureKind::endOfStream, "EOF");
    if (n < 0) return lastSocketFailure("recv");
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Status::success();
}

LoopbackPeer::~LoopbackPeer() {
  closeConnection();
  if (listener_ != kInvalidSocket) closeSocket(listener_);
}

Status LoopbackPeer::listen() { return listenOnLoopback(listener_, port_); }

Status LoopbackPeer::accept(std::chrono::milliseconds timeout) {
  return acceptOnLoopback(listener_, timeout, connection_);
}

void LoopbackPeer::closeConnection() {
  if (connection_ != kInvalidSocket) closeSocket(connection_);
  connection_ = kInvalidSocket;
}
