// The host's network interfaces as the platform lists them: getifaddrs on POSIX
// (interfaces_posix.cpp), GetAdaptersAddresses on Windows (interfaces_win.cpp). The server picks
// the address it advertises from them; a client works out its broadcast addresses from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "address_text.h"
#include "status.h"

struct InterfaceAddress {
  // An entry of a kind that carries no IP address keeps length 0, so that whoever reads the
  // list sees it and passes over it.
  IpAddress ip;
  // The length of the network's prefix ("/24"): Linux's netmask, Windows' on-link prefix. The
  // address's full length (32 or 128) where the platform gives none (Windows' anycast
  // addresses), so that such an address reads as a network of its own.
  uint8_t prefixLength = 0;
};

struct NetworkInterface {
  std::string name;
  // Linux: the interface's administrative up flag (IFF_UP), set even when no cable is in;
  // Windows: the adapter's operational status is up.
  bool up = false;
  bool loopback = false;  // the host's software loopback interface
  // Whether the link reaches its network's broadcast address. Linux: IFF_BROADCAST (a
  // point-to-point link or a tunnel has none). Windows keeps no such flag: every adapter but
  // loopback, PPP and tunnel ones.
  bool broadcast = false;
  // In the platform's order.
  std::vector<InterfaceAddress> addresses;
};

// Interfaces in the platform's order, each with its addresses in the platform's order. An
// interface whose addresses can't be read comes with an empty list.
Status listInterfaces(std::vector<NetworkInterface>& interfaces);

// The number of leading one bits of a netmask (4 or 16 bytes); the address's full length for a
// mask of another length.
uint8_t prefixLengthOfMask(const IpAddress& mask, uint8_t addressLength);

// The IPv4 broadcast address of `address`'s network: the address with its host bits set. None
// (length 0) for an IPv6 address and for a /31 or /32, which have no broadcast address.
IpAddress ipv4BroadcastAddress(const InterfaceAddress& address);
