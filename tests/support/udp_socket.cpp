#include "udp_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include "endpoint.h"
#include "system_error.h"

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) close(fd_);
}

Status UdpSocket::bind(const std::string& host, uint16_t port) {
  if (fd_ >= 0) return Status::failure("the socket is bound already");
  Endpoint local;
  if (Status s = parseEndpoint(host, port, local); !s.ok()) return s;
  fd_ = socket(local.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return lastSystemFailure("socket");
  if (local.family() == AF_INET6) {
    const int on = 1;
    setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (::bind(fd_, local.get(), local.length) != 0) {
    return lastSystemFailure("bind " + host + ":" + std::to_string(port));
  }
  return Status::success();
}

Status UdpSocket::sendTo(const std::string& host, uint16_t port, std::string_view payload) {
  Endpoint to;
  if (Status s = parseEndpoint(host, port, to); !s.ok()) return s;
  const ssize_t n = sendto(fd_, payload.data(), payload.size(), 0, to.get(), to.length);
  if (n != static_cast<ssize_t>(payload.size())) return lastSystemFailure("sendto " + host);
  return Status::success();
}

std::optional<Datagram> UdpSocket::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return std::nullopt;
  char buffer[2048];
  Endpoint from;
  from.length = sizeof from.storage;
  const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, from.get(), &from.length);
  if (n < 0) return std::nullopt;
  return Datagram{std::string(buffer, static_cast<size_t>(n)), from.host(), from.port()};
}

std::vector<Datagram> UdpSocket::drain() {
  std::vector<Datagram> all;
  while (std::optional<Datagram> d = receive(std::chrono::milliseconds(0))) all.push_back(*d);
  return all;
}
