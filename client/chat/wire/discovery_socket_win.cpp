// The discovery socket on Windows: a Winsock UDP socket with one event (WSAEventSelect, FD_READ)
// for the console's wait.
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "address_text.h"
#include "discovery_socket.h"
#include "socket.h"
#include "socket_address.h"
#include "system_error.h"

struct DiscoverySocket::Socket {
  SocketHandle socket = kInvalidSocket;
  WSAEVENT event = WSA_INVALID_EVENT;
  ~Socket() {
    if (socket != kInvalidSocket) closeSocket(socket);
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
  }
};

void DiscoverySocket::SocketDeleter::operator()(Socket* socket) const { delete socket; }

Status DiscoverySocket::open(uint16_t port, bool& portTaken) {
  close();
  portTaken = false;
  std::unique_ptr<Socket, SocketDeleter> s(new Socket);
  s->socket = openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s->socket == kInvalidSocket) return lastSocketFailure("socket");
  const BOOL on = TRUE;
  if (setsockopt(s->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0) {
    return lastSocketFailure("SO_BROADCAST");
  }
  // Without this, the ICMP "port unreachable" that a request to 127.0.0.1 earns when no server
  // runs here makes a later recvfrom() fail with WSAECONNRESET (SIO_UDP_CONNRESET in
  // https://learn.microsoft.com/en-us/windows/win32/winsock/winsock-ioctls).
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s->socket, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned,
           nullptr, nullptr);
  // No SO_REUSEADDR: on Windows it would let us share, or take, a port that another program
  // holds, and the answers would go to one of us at random
  // (https://learn.microsoft.com/en-us/windows/win32/winsock/using-so-reuseaddr-and-so-exclusiveaddruse).
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(s->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const unsigned long code = lastSocketError();
    // A port held with SO_EXCLUSIVEADDRUSE gives WSAEACCES (the page on SO_REUSEADDR above), as
    // does one the system keeps for itself: taken all the same.
    portTaken = code == WSAEADDRINUSE || code == WSAEACCES;
    return systemFailure("binding UDP port " + std::to_string(port), code);
  }
  s->event = WSACreateEvent();
  if (s->event == WSA_INVALID_EVENT) return lastSocketFailure("WSACreateEvent");
  if (WSAEventSelect(s->socket, s->event, FD_READ) != 0) return lastSocketFailure("WSAEventSelect");
  socket_ = std::move(s);
  return Status::success();
}

Waitable DiscoverySocket::waitable() const {
  return socket_ ? Waitable{reinterpret_cast<intptr_t>(socket_->event)} : kNoWaitable;
}

Status DiscoverySocket::sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) {
  if (!socket_) return Status::failure("the discovery socket is not open");
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) {
    return Status::failure("not an IPv4 address: " + ipv4);
  }
  if (sendto(socket_->socket, payload.data(), static_cast<int>(payload.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    return lastSocketFailure("sending to " + ipv4);
  }
  return Status::success();
}

bool DiscoverySocket::receive(ReceivedDatagram& out) {
  if (!socket_) return false;
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(socket_->socket, socket_->event, &events);
  char buffer[1024];
  // Bounded: a flood of datagrams that are no answers must not keep us here.
  for (int attempt = 0; attempt < 64; ++attempt) {
    sockaddr_in from{};
    int length = sizeof from;
    const int n = recvfrom(socket_->socket, buffer, sizeof buffer, 0,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) {
      if (from.sin_family != AF_INET) continue;
      out.payload.assign(buffer, static_cast<size_t>(n));
      out.from = formatIp(ipFromSockaddr(reinterpret_cast<const sockaddr*>(&from)));
      return true;
    }
    const unsigned long code = lastSocketError();
    // An ICMP error for an earlier request, should SIO_UDP_CONNRESET be unknown, and a datagram
    // too long for any answer (Windows hands it over cut, with WSAEMSGSIZE:
    // https://learn.microsoft.com/en-us/windows/win32/api/winsock/nf-winsock-recvfrom) are no
    // answers; what follows them may be.
    if (code == WSAECONNRESET || code == WSAENETRESET || code == WSAEMSGSIZE) continue;
    return false;
  }
  // Tell the caller's wait to come back for the rest.
  SetEvent(socket_->event);
  return false;
}

bool DiscoverySocket::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->socket, SocketWait::readable, timeout);
}
