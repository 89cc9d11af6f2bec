// The discovery socket on Linux: a non-blocking IPv4 UDP socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "address_text.h"
#include "discovery_socket.h"
#include "socket.h"
#include "socket_address.h"
#include "system_error.h"

struct DiscoverySocket::Socket {
  SocketHandle fd = kInvalidSocket;
  ~Socket() {
    if (fd != kInvalidSocket) closeSocket(fd);
  }
};

void DiscoverySocket::SocketDeleter::operator()(Socket* socket) const { delete socket; }

Status DiscoverySocket::open(uint16_t port, bool& portTaken) {
  close();
  portTaken = false;
  std::unique_ptr<Socket, SocketDeleter> s(new Socket);
  s->fd = openSocket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK);
  if (s->fd == kInvalidSocket) return lastSocketFailure("socket");
  const int on = 1;
  if (setsockopt(s->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return lastSocketFailure("SO_BROADCAST");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(s->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    portTaken = errno == EADDRINUSE;
    return lastSocketFailure("binding UDP port " + std::to_string(port));
  }
  socket_ = std::move(s);
  return Status::success();
}

Waitable DiscoverySocket::waitable() const { return socket_ ? Waitable{socket_->fd} : kNoWaitable; }

Status DiscoverySocket::sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) {
  if (!socket_) return Status::failure("the discovery socket is not open");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) {
    return Status::failure("not an IPv4 address: " + ipv4);
  }
  for (;;) {
    const ssize_t n = ::sendto(socket_->fd, payload.data(), payload.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return Status::success();
    if (errno != EINTR) return lastSocketFailure("sending to " + ipv4);
  }
}

bool DiscoverySocket::receive(ReceivedDatagram& out) {
  if (!socket_) return false;
  char buffer[1024];
  // Bounded: a flood of datagrams that are no answers must not keep us here.
  for (int attempt = 0; attempt < 64; ++attempt) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(socket_->fd, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) {
      if (from.sin_family != AF_INET) continue;
      out.payload.assign(buffer, static_cast<size_t>(n));
      out.from = formatIp(ipFromSockaddr(reinterpret_cast<const sockaddr*>(&from)));
      return true;
    }
    if (errno == EINTR) continue;
    // An ICMP error queued for an earlier request is no answer; what follows it may be.
    if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
    return false;
  }
  return false;  // the socket stays readable: the caller's next wait comes back at once
}

bool DiscoverySocket::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->fd, SocketWait::readable, timeout);
}
