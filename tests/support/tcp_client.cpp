#include "tcp_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "endpoint.h"
#include "system_error.h"

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count());
}

}  // namespace

TcpClientOptions fromSource(const std::string& host, uint16_t sourcePort) {
  TcpClientOptions options;
  options.host = host;
  options.sourceHost = host;
  options.sourcePort = sourcePort;
  return options;
}

TcpClient::TcpClient(TcpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      ended_(other.ended_),
      endText_(std::move(other.endText_)) {}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  if (this != &other) {
    closeFd();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    ended_ = other.ended_;
    endText_ = std::move(other.endText_);
  }
  return *this;
}

TcpClient::~TcpClient() { closeFd(); }

void TcpClient::closeFd() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

Status TcpClient::connect(const TcpClientOptions& options) {
  if (fd_ >= 0) return Status::failure("already connected");
  Endpoint server;
  if (Status s = parseEndpoint(options.host, options.port, server); !s.ok()) return s;
  // Non-blocking throughout: every wait below goes through poll with a deadline.
  int fd = socket(server.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return lastSystemFailure("socket");
  fd_ = fd;
  buffer_.clear();
  ended_ = false;
  endText_.clear();

  if (options.receiveBuffer > 0) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                   sizeof options.receiveBuffer) != 0) {
      Status s = lastSystemFailure("SO_RCVBUF");
      closeFd();
      return s;
    }
  }
  if (!options.sourceHost.empty() || options.sourcePort != 0) {
    // A test that reuses a source port soon after closing it must not be refused by the
    // TIME_WAIT of the earlier connection.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    std::string local = options.sourceHost;
    if (local.empty()) local = server.family() == AF_INET ? "0.0.0.0" : "::";
    Endpoint source;
    if (!parseEndpoint(local, options.sourcePort, source).ok() ||
        source.family() != server.family()) {
      closeFd();
      return Status::failure("source address " + local + " does not suit " + options.host);
    }
    if (bind(fd, source.get(), source.length) != 0) {
      Status s = lastSystemFailure("bind " + local + " port " + std::to_string(options.sourcePort));
      closeFd();
      return s;
    }
  }

  int rc = ::connect(fd, server.get(), server.length);
  if (rc != 0 && errno != EINPROGRESS) {
    Status s =
        lastSystemFailure("connect " + options.host + " port " + std::to_string(options.port));
    closeFd();
    return s;
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = poll(&p, 1, static_cast<int>(options.connectTimeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      closeFd();
      return Status::failure("connect " + options.host + " port " + std::to_string(options.port) +
                             ": timed out");
    }
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      closeFd();
      return systemFailure("connect " + options.host + " port " + std::to_string(options.port),
                           static_cast<unsigned long>(error));
    }
  }
  return Status::success();
}

Status TcpClient::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return Status::failure("not connected");
  auto deadline = Clock::now() + timeout;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return lastSystemFailure("send (after " + std::to_string(done) + " of " +
                               std::to_string(bytes.size()) + " bytes)");
    }
    pollfd p{fd_, POLLOUT, 0};
    int ready = poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      return Status::failure("send timed out after " + std::to_string(done) + " of " +
                             std::to_string(bytes.size()) + " bytes");
    }
  }
  return Status::success();
}

Status TcpClient::fill(Clock::time_point deadline, const char* waitingFor) {
  if (fd_ < 0) return Status::failure("not connected");
  if (ended_) return Status::failure(endText_);
  for (;;) {
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return Status::success();
    }
    if (n == 0) {
      ended_ = true;
      endText_ = "EOF";
      return Status::failure(endText_);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      ended_ = true;
      endText_ = systemErrorText(static_cast<unsigned long>(errno));
      return Status::failure(endText_);
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return lastSystemFailure("poll");
    if (ready == 0) {
      return Status::failure(std::string("timed out waiting for ") + waitingFor +
                             "; received so far: " + quoteBytes(buffer_));
    }
  }
}

Status TcpClient::readLine(std::string& line, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  size_t searched = 0;
  for (;;) {
    size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      line = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return Status::success();
    }
    searched = buffer_.size();
    Status s = fill(deadline, "a line");
    if (!s.ok()) {
      if (ended_ && !buffer_.empty()) {
        return Status::failure(s.error + " after an unfinished line " + quoteBytes(buffer_));
      }
      return s;
    }
  }
}

Status TcpClient::readExactly(size_t count, std::string& bytes, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (buffer_.size() < count) {
    Status s = fill(deadline, "more bytes");
    if (!s.ok()) return s;
  }
  bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return Status::success();
}

Status TcpClient::expectSilence(std::chrono::milliseconds quiet) {
  if (!buffer_.empty()) return Status::failure("unexpected bytes: " + quoteBytes(buffer_));
  Status s = fill(Clock::now() + quiet, "silence");
  if (!s.ok() && !ended_ && buffer_.empty()) return Status::success();
  if (!buffer_.empty()) return Status::failure("unexpected bytes: " + quoteBytes(buffer_));
  return Status::failure("the stream ended: " + s.error);
}

Status TcpClient::readUntilClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    Status s = fill(deadline, "the end of the stream");
    if (ended_) return Status::success();
    if (!s.ok()) return s;
  }
}

Status TcpClient::shutdownWrite() {
  if (fd_ < 0) return Status::failure("not connected");
  if (shutdown(fd_, SHUT_WR) != 0) return lastSystemFailure("shutdown");
  return Status::success();
}

Status TcpClient::closeOrderly(std::chrono::milliseconds timeout) {
  if (fd_ < 0) return Status::failure("not connected");
  Status s = shutdownWrite();
  if (s.ok()) s = readUntilClosed(timeout);
  closeFd();
  return s;
}

void TcpClient::closeReset() {
  if (fd_ < 0) return;
  linger abortive{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  closeFd();
}
