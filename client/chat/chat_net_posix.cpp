// The chat client's sockets on Linux (getaddrinfo, non-blocking sockets, poll, getifaddrs).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "chat_net.h"
#include "system_error.h"

namespace {

// Prefixes the system's text for `error` with what was being done, as in "socket: ...". Callers
// save errno to a local before a ::close that could change it.
Status errnoStatus(const std::string& what, int error) {
  return Status::failure(what + ": " + systemErrorText(static_cast<unsigned long>(error)));
}

// poll() for `events` on one descriptor, resumed after signals, bounded by `timeout` in all.
bool waitFor(int fd, short events, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time that
  // is left, not with the whole timeout again.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Rounded up to whole milliseconds, so 0.4 ms left still waits 1 ms instead of polling at 0. A
    // deadline already past is clamped to 0 below, which gives one last poll that does not wait.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the caller's next call meet the failure
  }
}

// Gives an empty string if getnameinfo fails; that empty text then shows up in connect's messages
// and in address().
std::string numericHost(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return host;
}

// One non-blocking connect to `address`, waited for until `deadline`.
Status connectOne(const addrinfo& ai, std::chrono::steady_clock::time_point deadline, int& out) {
  // The socket is non-blocking from creation, so connect returns at once with EINPROGRESS. The
  // poll below is what bounds the attempt by the deadline.
  const int fd =
      ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return errnoStatus("socket", errno);
  // Any failure other than EINPROGRESS closes the socket and returns the system's text. A connect
  // that succeeds at once also reaches the wait, which then finds the socket writable right away.
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return Status::failure(systemErrorText(static_cast<unsigned long>(error)));
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (!waitFor(fd, POLLOUT, std::max(left, std::chrono::milliseconds(0)))) {
    ::close(fd);
    return Status::failure(FailureKind::timedOut, "timed out");
  }
  // Writability only means the attempt has finished. SO_ERROR holds its outcome: 0 means
  // connected, anything else is the reason, such as a refusal. If getsockopt itself fails, its
  // errno is reported instead.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return Status::failure(systemErrorText(static_cast<unsigned long>(error)));
  }
  out = fd;
  return Status::success();
}

}  // namespace

Status chatNetStartup() {
  // A server that went away must fail the send, not end the process (MSG_NOSIGNAL covers the
  // sockets; this covers a standard output whose reader went away too).
  std::signal(SIGPIPE, SIG_IGN);
  return Status::success();
}

// --- ChatConnection --------------------------------------------------------------------------

ChatConnection::ChatConnection(ChatConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), address_(std::move(other.address_)) {}

// Closes this object's own socket before taking the other's, and leaves `other` at -1 so its
// destructor closes nothing. Moving an object into itself changes nothing.
ChatConnection& ChatConnection::operator=(ChatConnection&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, -1);
    address_ = std::move(other.address_);
  }
  return *this;
}

ChatConnection::~ChatConnection() { close(); }

Status ChatConnection::connect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout) {
  // Closing first means a failed connect leaves the object closed, never still holding the old
  // socket.
  close();
  // One deadline covers every address. Each connectOne waits only for the time that is left, and a
  // time-out ends the loop, because later addresses would get no time anyway.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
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
  // EAI_SYSTEM carries its reason in errno; every other code is turned into text with
  // gai_strerror.
  if (rc != 0) {
    return Status::failure("cannot look up " + host + ": " +
                           (rc == EAI_SYSTEM ? systemErrorText(static_cast<unsigned long>(errno))
                                             : std::string(gai_strerror(rc))));
  }
  Status last = Status::failure("no address for " + host);
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const std::string numeric = numericHost(ai->ai_addr, ai->ai_addrlen);
    int fd = -1;
    Status s = connectOne(*ai, deadline, fd);
    if (s.ok()) {
      socket_ = fd;
      address_ = numeric;
      freeaddrinfo(found);
      return Status::success();
    }
    // Keeps the failure's kind, so a caller can still tell a time-out apart after the message is
    // rewritten.
    last = Status::failure(s.kind, numeric + " port " + service + ": " + s.error);
    if (s.is(FailureKind::timedOut)) break;
  }
  freeaddrinfo(found);
  return last;
}

bool ChatConnection::isOpen() const { return socket_ >= 0; }

// The descriptor itself serves as the Waitable.
Waitable ChatConnection::waitable() const { return socket_; }

// EINTR is retried. A recv that returns 0 is the orderly end of the stream and is reported as
// ended, never as done with 0 bytes.
IoResult ChatConnection::receive(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(socket_, buffer, capacity, 0);
    if (n > 0) return {IoOutcome::done, static_cast<size_t>(n), {}};
    if (n == 0) return {IoOutcome::ended, 0, {}};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::failed, 0, Status::failure(systemErrorText(errno))};
  }
}

// MSG_NOSIGNAL makes a send to a peer that went away fail with an error instead of raising
// SIGPIPE. A 0-byte send of non-empty data is reported as wouldBlock so callers never count it as
// progress; empty data gives done with 0 bytes.
IoResult ChatConnection::send(std::string_view data) {
  for (;;) {
    const ssize_t n = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      if (n == 0 && !data.empty()) return {IoOutcome::wouldBlock, 0, {}};
      return {IoOutcome::done, static_cast<size_t>(n), {}};
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::failed, 0, Status::failure(systemErrorText(errno))};
  }
}

// Like waitReadable, this only polls, so the two can wait in separate threads on the same
// descriptor.
bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return waitFor(socket_, POLLOUT, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return waitFor(socket_, POLLIN, timeout);
}

Status ChatConnection::shutdownSend() {
  if (::shutdown(socket_, SHUT_WR) != 0) return errnoStatus("shutdown", errno);
  return Status::success();
}

// Resetting to -1 lets repeated calls, the destructor and the move operations run without closing
// a descriptor twice.
void ChatConnection::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

// --- DiscoverySocket -------------------------------------------------------------------------

DiscoverySocket::~DiscoverySocket() { close(); }

// Any earlier socket is closed first. On any failure the new descriptor is closed and the object
// stays closed.
Status DiscoverySocket::open(uint16_t port, bool& portTaken) {
  close();
  portTaken = false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errnoStatus("socket", errno);
  const int on = 1;
  // Without SO_BROADCAST, sendTo to a broadcast address is refused by the system.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    const int error = errno;
    ::close(fd);
    return errnoStatus("SO_BROADCAST", error);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    // Only EADDRINUSE sets portTaken; other bind errors, such as a lack of permission, leave it
    // false.
    portTaken = error == EADDRINUSE;
    return errnoStatus("binding UDP port " + std::to_string(port), error);
  }
  socket_ = fd;
  return Status::success();
}

bool DiscoverySocket::isOpen() const { return socket_ >= 0; }

Waitable DiscoverySocket::waitable() const { return socket_; }

// The target must be dotted IPv4 text, since inet_pton rejects host names and IPv6. Any sent count
// counts as success, because a datagram goes out whole or not at all.
Status DiscoverySocket::sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) {
    return Status::failure("not an IPv4 address: " + ipv4);
  }
  for (;;) {
    const ssize_t n = ::sendto(socket_, payload.data(), payload.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return Status::success();
    if (errno != EINTR) return errnoStatus("sending to " + ipv4, errno);
  }
}

bool DiscoverySocket::receive(ReceivedDatagram& out) {
  // A datagram longer than these 1024 bytes is cut to fit, and the rest of it is lost.
  char buffer[1024];
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) {
      // A datagram from a sender that is not IPv4 is skipped, and the next queued one is read.
      if (from.sin_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      out.payload.assign(buffer, static_cast<size_t>(n));
      out.from = text;
      return true;
    }
    if (errno == EINTR) continue;
    // An ICMP error queued for an earlier request is no answer; what follows it may be.
    if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
    // EAGAIN (nothing queued) and any other failure both give false.
    return false;
  }
}

bool DiscoverySocket::waitReadable(std::chrono::milliseconds timeout) {
  return waitFor(socket_, POLLIN, timeout);
}

void DiscoverySocket::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

Status broadcastAddresses(std::vector<std::string>& out) {
  // The list is cleared first, so a getifaddrs failure leaves it empty.
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return errnoStatus("getifaddrs", errno);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if ((i->ifa_flags & IFF_BROADCAST) == 0 || i->ifa_netmask == nullptr) continue;
    // From the address and its mask, not ifa_broadaddr: an address added without a broadcast
    // address ("ip addr add 10.0.0.1/24") reports its own address there.
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    const uint32_t mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
    if (ntohl(mask) >= 0xFFFFFFFEu) continue;  // a /31 or /32 has no broadcast address
    in_addr broadcast{};
    broadcast.s_addr = address | ~mask;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &broadcast, text, sizeof text) == nullptr) continue;
    // Two addresses in one subnet give the same broadcast address; only the first is kept, which
    // preserves the interface order.
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  freeifaddrs(list);
  return Status::success();
}
