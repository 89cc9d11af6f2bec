// The chat connection on Linux: getaddrinfo and a non-blocking socket.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chat_connection.h"
#include "socket_error.h"
#include "socket_wait.h"

struct ChatConnection::Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

std::string numericHost(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

}  // namespace

Status resolveHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out) {
  out.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY || rc == EAI_NODATA) {
    // AI_ADDRCONFIG hides every address on a host whose only interface is loopback.
    hints.ai_flags = 0;
    rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (rc != 0) {
    return Status::failure(rc == EAI_SYSTEM ? socketErrorText(errno) : gai_strerror(rc));
  }
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    ResolvedAddress a;
    if (ai->ai_addrlen > a.bytes.size()) continue;
    a.numeric = numericHost(ai->ai_addr, ai->ai_addrlen);
    a.family = ai->ai_family;
    std::memcpy(a.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(std::move(a));
  }
  freeaddrinfo(found);
  return Status::success();
}

ChatConnection::ChatConnection() = default;
ChatConnection::ChatConnection(ChatConnection&& other) noexcept = default;
ChatConnection& ChatConnection::operator=(ChatConnection&& other) noexcept = default;
ChatConnection::~ChatConnection() = default;

Status ChatConnection::connectTo(const ResolvedAddress& address,
                                 std::chrono::steady_clock::time_point deadline) {
  auto socket = std::make_unique<Socket>();
  socket->fd = ::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket->fd < 0) return socketFailure("socket", errno);
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (::connect(socket->fd, sa, static_cast<socklen_t>(address.length)) != 0 &&
      errno != EINPROGRESS) {
    return Status::failure(socketErrorText(errno));
  }
  if (!waitSocket(socket->fd, SocketEvent::writable, untilDeadline(deadline))) {
    return Status::failure(FailureKind::timedOut, "timed out");
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return Status::failure(socketErrorText(error));
  socket_ = std::move(socket);
  return Status::success();
}

bool ChatConnection::isOpen() const { return socket_ != nullptr; }

Waitable ChatConnection::waitable() const { return socket_ ? Waitable{socket_->fd} : kNoWaitable; }

IoResult ChatConnection::receive(char* buffer, size_t capacity) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  for (;;) {
    const ssize_t n = ::recv(socket_->fd, buffer, capacity, 0);
    if (n > 0) return {IoOutcome::done, static_cast<size_t>(n), {}};
    if (n == 0) return {IoOutcome::ended, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::failed, 0, Status::failure(socketErrorText(errno))};
  }
}

IoResult ChatConnection::send(std::string_view data) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  for (;;) {
    const ssize_t n = ::send(socket_->fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      if (n == 0 && !data.empty()) return {IoOutcome::wouldBlock, 0, {}};
      return {IoOutcome::done, static_cast<size_t>(n), {}};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::failed, 0, Status::failure(socketErrorText(errno))};
  }
}

bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return socket_ && waitSocket(socket_->fd, SocketEvent::writable, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ && waitSocket(socket_->fd, SocketEvent::readable, timeout);
}

Status ChatConnection::shutdownSend() {
  if (!socket_) return Status::failure("not connected");
  if (::shutdown(socket_->fd, SHUT_WR) != 0) return socketFailure("shutdown", errno);
  return Status::success();
}

void ChatConnection::close() { socket_.reset(); }
