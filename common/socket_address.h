// Conversions between the sockets API's address structures and IpAddress, for the platform
// files that call the sockets API; POSIX and Winsock lay these structures out alike.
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
