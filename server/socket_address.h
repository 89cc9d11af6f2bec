// Conversions between the sockets API's address structures and IpAddress. Used only by the
// two socket layers; POSIX and Winsock lay these structures out alike.
#pragma once

#ifdef _WIN32
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>

#include "address_text.h"
#include "net.h"

struct Endpoint {
  IpAddress ip;
  uint16_t port = 0;
  uint32_t scope = 0;  // IPv6 zone (interface index); 0 for none
};

// The IP address in `sa`; length 0 when `sa` is null or neither IPv4 nor IPv6.
IpAddress ipFromSockaddr(const sockaddr* sa);

// False when `sa` is neither IPv4 nor IPv6.
bool endpointFromSockaddr(const sockaddr_storage& sa, Endpoint& out);

// Fills `sa` for a socket of `family` (AF_INET or AF_INET6) with `ip` and `port`, without zone.
// An empty `ip` (length 0) is the unspecified address; an IPv4 address on an AF_INET6 socket
// goes in its mapped form. Returns the structure's length, or 0 when `ip` can't be reached
// through that family (an IPv6 address on an IPv4 socket).
int sockaddrFor(int family, const IpAddress& ip, uint16_t port, sockaddr_storage& sa);

// What the two socket layers share around their datagram calls, which alone differ.

// The result of a receive that got `bytes` from `sender`: a failure when the sender is neither
// IPv4 nor IPv6.
DatagramResult receivedDatagram(const sockaddr_storage& sender, size_t bytes);

// The result of a failed receive.
DatagramResult failedDatagram(std::string error, bool aboutOneDatagram);

// Where a datagram to `to` at `port` goes from a socket whose own address has `localFamily`: a
// dual-stack socket reaches IPv4 peers through their mapped form. Fails when `to` can't be
// reached from that socket (an IPv6 destination on an IPv4-only socket).
Status datagramDestination(int localFamily, const IpAddress& to, uint16_t port,
                           sockaddr_storage& sa, int& length);
