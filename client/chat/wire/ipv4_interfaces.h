// The host's IPv4 addresses that discovery broadcasts from: ipv4_interfaces_posix.cpp and
// ipv4_interfaces_win.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "status.h"

struct Ipv4Interface {
  uint32_t address = 0;  // in host byte order
  int prefixLength = 0;  // 0 to 32
};

// Every IPv4 address of the interfaces that are up, not loopback and able to broadcast, in the
// system's order.
Status listIpv4Interfaces(std::vector<Ipv4Interface>& out);
