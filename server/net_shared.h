// What the two socket layers (net_posix.cpp, net_win.cpp) share around the calls that alone
// differ between them.
#pragma once

#include <string>

#include "net.h"
#include "socket_address.h"

// Each platform file's own: a socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to `port` of
// every local address, IPv4 and IPv6 alike (IPv4 only when the host has no IPv6).
// FailureKind::portTaken when another socket holds the port.
Status openBound(int type, uint16_t port, SocketHandle& out);

// The result of an accept that gave `socket`, connected to `peer`; `zoneText` writes an IPv6
// zone (an interface index) as the platform does.
AcceptResult acceptedConnection(SocketHandle socket, const sockaddr_storage& peer,
                                std::string (*zoneText)(uint32_t scope));

// The result of an accept that failed with `code`; `exhausted` when out of descriptors, buffers
// or memory.
AcceptResult failedAccept(unsigned long code, bool exhausted);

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
