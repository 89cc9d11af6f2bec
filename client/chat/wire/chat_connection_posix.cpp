// The chat connection on Linux: getaddrinfo and a non-blocking socket.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chat_connection.h"
#include "deadline.h"
#include "socket.h"
#include "system_error.h"

struct ChatConnection::Socket {
  SocketHandle fd = kInvalidSocket;
  ~Socket() {
    if (fd != kInvalidSocket) closeSocket(fd);
  }
};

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
    return Status::failure(rc == EAI_SYSTEM ? systemErrorText(lastSystemError())
                                            : systemTextAsClause(gai_strerror(rc)));
  }
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    appendResolved(out, ai->ai_addr, ai->ai_addrlen);
  }
  freeaddrinfo(found);
  return Status::success();
}

void ChatConnection::SocketDeleter::operator()(Socket* socket) const { delete socket; }

Status ChatConnection::connectTo(const ResolvedAddress& address, Deadline deadline,
                                 uint16_t sourcePort, SourceProblem& problem) {
  problem = SourceProblem::none;
  std::unique_ptr<Socket, SocketDeleter> socket(new Socket);
  socket->fd = openSocket(address.family, SOCK_STREAM | SOCK_NONBLOCK);
  if (socket->fd == kInvalidSocket) return lastSocketFailure("socket");
  if (sourcePort != 0) {
    std::string error;
    problem = bindSource(socket->fd, address.family, {}, sourcePort, error);
    if (problem != SourceProblem::none) return Status::failure(error);
  }
  // Copied out of the byte array, which has no alignment of its own, into storage aligned for
  // any address structure.
  sockaddr_storage sa{};
  std::memcpy(&sa, address.bytes.data(), std::min(address.length, sizeof sa));
  if (::connect(socket->fd, reinterpret_cast<const sockaddr*>(&sa),
                static_cast<socklen_t>(address.length)) != 0 &&
      errno != EINPROGRESS) {
    const unsigned long code = lastSocketError();
    if (sourcePort != 0) problem = connectProblem(code);
    return Status::failure(systemErrorText(code));
  }
  if (!waitForSocket(socket->fd, SocketWait::writable, timeLeft(deadline))) {
    return Status::failure(FailureKind::timedOut, "timed out");
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    if (sourcePort != 0) problem = connectProblem(static_cast<unsigned long>(error));
    return Status::failure(systemErrorText(static_cast<unsigned long>(error)));
  }
  socket_ = std::move(socket);
  return Status::success();
}

Waitable ChatConnection::waitable() const { return socket_ ? Waitable{socket_->fd} : kNoWaitable; }

IoResult ChatConnection::receive(char* buffer, size_t capacity) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  for (;;) {
    const ssize_t n = ::recv(socket_->fd, buffer, capacity, 0);
    if (n > 0) return {IoOutcome::done, static_cast<size_t>(n), {}};
    if (n == 0) return {IoOutcome::ended, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::failed, 0, Status::failure(systemErrorText(lastSocketError()))};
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
    return {IoOutcome::failed, 0, Status::failure(systemErrorText(lastSocketError()))};
  }
}

bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->fd, SocketWait::writable, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->fd, SocketWait::readable, timeout);
}

void ChatConnection::closeWithReset() {
  if (!socket_) return;
  ::closeWithReset(socket_->fd);
  socket_->fd = kInvalidSocket;
  socket_.reset();
}

Status ChatConnection::shutdownSend() {
  if (!socket_) return Status::failure("not connected");
  if (::shutdown(socket_->fd, SHUT_WR) != 0) return lastSocketFailure("shutdown");
  return Status::success();
}
