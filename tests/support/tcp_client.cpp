#include "tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

Status systemFailure(const std::string& what) {
  return Status::failure(what + ": " + std::strerror(errno));
}

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_UNSPEC;
};

bool parseAddress(const std::string& host, uint16_t port, SocketAddress& out) {
  out = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out.length = sizeof(sockaddr_in);
    out.family = AF_INET;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.length = sizeof(sockaddr_in6);
    out.family = AF_INET6;
    return true;
  }
  return false;
}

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

std::string quoteBytes(const std::string& bytes) {
  std::string shown;
  auto add = [&](unsigned char c) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  };
  const size_t limit = 300;
  if (bytes.size() <= limit) {
    for (unsigned char c : bytes) add(c);
  } else {
    for (size_t i = 0; i < limit / 2; ++i) add(static_cast<unsigned char>(bytes[i]));
    shown += "...(" + std::to_string(bytes.size()) + " bytes)...";
    for (size_t i = bytes.size() - limit / 2; i < bytes.size(); ++i) {
      add(static_cast<unsigned char>(bytes[i]));
    }
  }
  return "\"" + shown + "\"";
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
  SocketAddress server;
  if (!parseAddress(options.host, options.port, server)) {
    return Status::failure("not an IP address: " + options.host);
  }
  // Non-blocking throughout: every wait below goes through poll with a deadline.
  int fd = socket(server.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return systemFailure("socket");
  fd_ = fd;
  buffer_.clear();
  ended_ = false;
  endText_.clear();

  if (options.receiveBuffer > 0) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                   sizeof options.receiveBuffer) != 0) {
      Status s = systemFailure("SO_RCVBUF");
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
    if (local.empty()) local = server.family == AF_INET ? "0.0.0.0" : "::";
    SocketAddress source;
    if (!parseAddress(local, options.sourcePort, source) || source.family != server.family) {
      closeFd();
      return Status::failure("source address " + local + " does not suit " + options.host);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&source.storage), source.length) != 0) {
      Status s = systemFailure("bind " + local + " port " + std::to_string(options.sourcePort));
      closeFd();
      return s;
    }
  }

  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&server.storage), server.length);
  if (rc != 0 && errno != EINPROGRESS) {
    Status s = systemFailure("connect " + options.host + " port " + std::to_string(options.port));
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
      return Status::failure("connect " + options.host + " port " + std::to_string(options.port) +
                             ": " + std::strerror(error));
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
      return systemFailure("send (after " + std::to_string(done) + " of " +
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
      endText_ = std::strerror(errno);
      return Status::failure(endText_);
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return systemFailure("poll");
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
  if (shutdown(fd_, SHUT_WR) != 0) return systemFailure("shutdown");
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
