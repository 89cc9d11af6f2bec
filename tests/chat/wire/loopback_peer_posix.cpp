#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loopback_peer.h"

namespace {

Status failure(const char* what) {
  return Status::failure(std::string(what) + ": " + std::strerror(errno));
}

bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

}  // namespace

LoopbackPeer::~LoopbackPeer() {
  closeConnection();
  if (listener_ >= 0) ::close(static_cast<int>(listener_));
}

Status LoopbackPeer::listen() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure("socket");
  listener_ = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return failure("bind");
  if (::listen(fd, 4) != 0) return failure("listen");
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure("getsockname");
  }
  port_ = ntohs(address.sin_port);
  return Status::success();
}

Status LoopbackPeer::accept(std::chrono::milliseconds timeout) {
  if (!readable(static_cast<int>(listener_), timeout)) return Status::failure("no connection");
  const int fd = ::accept4(static_cast<int>(listener_), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return failure("accept");
  connection_ = fd;
  return Status::success();
}

Status LoopbackPeer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n =
        ::send(static_cast<int>(connection_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) return failure("send");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::success();
}

Status LoopbackPeer::receive(std::string& bytes, size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(static_cast<int>(connection_), left)) {
      return Status::failure(FailureKind::timedOut, "timed out with \"" + bytes + "\"");
    }
    char buffer[4096];
    const ssize_t n = ::recv(static_cast<int>(connection_), buffer, sizeof buffer, 0);
    if (n == 0) return Status::failure(FailureKind::endOfStream, "EOF");
    if (n < 0) return failure("recv");
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Status::success();
}

void LoopbackPeer::closeConnection() {
  if (connection_ >= 0) ::close(static_cast<int>(connection_));
  connection_ = -1;
}

bool signalled(Waitable waitable, std::chrono::milliseconds timeout) {
  return readable(static_cast<int>(waitable.handle), timeout);
}

int connectionRefusedError() { return ECONNREFUSED; }
