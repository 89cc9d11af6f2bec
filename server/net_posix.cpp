// The socket layer on Linux: POSIX sockets plus a few calls of Linux's own, gathered in the
// "Linux only" block below, each with what other systems use instead.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "net.h"
#include "net_shared.h"
#include "socket_address.h"
#include "system_error.h"

namespace {

// --- Linux only ------------------------------------------------------------------------------

// accept(), its descriptor never inherited, as openSocket makes every socket (macOS has no
// accept4: fcntl(FD_CLOEXEC) right after).
int acceptNoInherit(int listener, sockaddr* address, socklen_t* length) {
  return ::accept4(listener, address, length, SOCK_CLOEXEC);
}

// A peer that went away fails the send instead of raising SIGPIPE (macOS has no MSG_NOSIGNAL:
// the SO_NOSIGPIPE socket option instead; netStartup ignores SIGPIPE as well).
constexpr int kNoSignal = MSG_NOSIGNAL;

// Keep-alive timing per socket (macOS calls TCP_KEEPIDLE TCP_KEEPALIVE).
void setKeepAliveTiming(int socket, int idleSeconds, int intervalSeconds, int probes) {
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// --- POSIX -----------------------------------------------------------------------------------

std::string zoneText(uint32_t scope) {
  if (scope == 0) return {};
  char name[IF_NAMESIZE];
  if (::if_indextoname(scope, name) != nullptr) return name;
  return std::to_string(scope);
}

}  // namespace

// A socket bound to `port` of every local address: IPv6 with IPv6-only off, so IPv4 peers come
// in as mapped addresses, or IPv4 alone when the host has no IPv6.
Status openBound(int type, uint16_t port, SocketHandle& out) {
  int s = openSocket(AF_INET6, type);
  const bool ipv6 = s >= 0;
  if (!ipv6 && errno != EAFNOSUPPORT) return lastSocketFailure("socket");
  if (!ipv6) {
    s = openSocket(AF_INET, type);
    if (s < 0) return lastSocketFailure("socket");
  }
  const int on = 1;
  const int off = 0;
  // A restart must not be refused while the old process's connections linger in TIME_WAIT.
  // (On Linux SO_REUSEADDR still refuses a second live listener on the port.)
  if (type == SOCK_STREAM) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  if (ipv6 && ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    const Status status = lastSocketFailure("setsockopt IPV6_V6ONLY");
    ::close(s);
    return status;
  }
  sockaddr_storage sa;
  const auto length = static_cast<socklen_t>(sockaddrFor(ipv6 ? AF_INET6 : AF_INET, {}, port, sa));
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
    const int code = errno;
    ::close(s);
    return systemFailure("bind", static_cast<unsigned long>(code),
                         code == EADDRINUSE ? FailureKind::portTaken : FailureKind::other);
  }
  out = s;
  return Status::success();
}

Status netStartup() {
  if (Status status = startNetworking(); !status.ok()) return status;
  raiseDescriptorLimit();
  // Peers that vanish must show up as failed writes, never as the end of the process; this also
  // covers a console pipe whose reader went away.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return lastSystemFailure("signal SIGPIPE");
  return Status::success();
}

AcceptResult acceptConnection(SocketHandle listener) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  const int s = acceptNoInherit(listener, reinterpret_cast<sockaddr*>(&sa), &length);
  if (s < 0) {
    const int code = errno;
    const bool exhausted = code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
    return failedAccept(static_cast<unsigned long>(code), exhausted);
  }
  return acceptedConnection(s, sa, zoneText);
}

void configureConnection(SocketHandle socket, std::chrono::seconds keepAliveIdle,
                         std::chrono::seconds keepAliveInterval, int keepAliveProbes) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setKeepAliveTiming(socket, static_cast<int>(keepAliveIdle.count()),
                     static_cast<int>(keepAliveInterval.count()), keepAliveProbes);
}

ReadResult readSome(SocketHandle socket, char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, capacity, 0);
    if (n > 0) return {static_cast<size_t>(n), Status::success()};
    if (n == 0) return {0, Status::failure(FailureKind::endOfStream, "EOF")};
    if (errno == EINTR) continue;
    return {0, lastSocketFailure({})};
  }
}

Status writeAll(SocketHandle socket, std::string_view data, Deadline deadline) {
  // The socket stays blocking for its reader, so this writer never blocks inside send(): it
  // sends what the socket takes at once and waits for room in poll(), never past the deadline.
  while (!data.empty()) {
    const ssize_t n = ::send(socket, data.data(), data.size(), kNoSignal | MSG_DONTWAIT);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return lastSocketFailure({});
    pollfd p{socket, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeLeft(deadline).count()));
    if (ready == 0) return Status::failure(FailureKind::timedOut, "write timed out");
    if (ready < 0 && errno != EINTR) return lastSocketFailure({});
  }
  return Status::success();
}

void shutdownConnection(SocketHandle socket) { ::shutdown(socket, SHUT_RDWR); }

Status openUdp(uint16_t port, SocketHandle& socket) { return openBound(SOCK_DGRAM, port, socket); }

DatagramResult receiveDatagram(SocketHandle socket, char* buffer, size_t capacity) {
  sockaddr_storage sa{};
  socklen_t length = sizeof sa;
  const ssize_t n =
      ::recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &length);
  if (n >= 0) return receivedDatagram(sa, static_cast<size_t>(n));
  // A signal, or an error that an ICMP message reported for an earlier reply (with IP_RECVERR
  // only, on an unconnected socket), concerns no later datagram.
  const int code = errno;
  const bool aboutOneDatagram = code == EINTR || code == ECONNREFUSED || code == EHOSTUNREACH ||
                                code == ENETUNREACH || code == EHOSTDOWN;
  return failedDatagram(systemErrorText(static_cast<unsigned long>(code)), aboutOneDatagram);
}

Status sendDatagram(SocketHandle socket, const IpAddress& to, uint16_t port,
                    std::string_view payload) {
  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    return lastSocketFailure("getsockname");
  }
  sockaddr_storage sa;
  int length = 0;
  if (Status s = datagramDestination(local.ss_family, to, port, sa, length); !s.ok()) return s;
  if (::sendto(socket, payload.data(), payload.size(), kNoSignal, reinterpret_cast<sockaddr*>(&sa),
               static_cast<socklen_t>(length)) < 0) {
    return lastSocketFailure("sendto");
  }
  return Status::success();
}
