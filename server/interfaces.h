// The host's network interfaces as the platform lists them: getifaddrs on POSIX
// (interfaces_posix.cpp), GetAdaptersAddresses on Windows (interfaces_win.cpp).
#pragma once

#include <string>
#include <vector>

#include "address_text.h"
#include "status.h"

struct NetworkInterface {
  std::string name;
  // Linux: the interface's administrative up flag (IFF_UP), set even when no cable is in;
  // Windows: the adapter's operational status is up.
  bool up = false;
  bool loopback = false;  // the host's software loopback interface
  // In the platform's order. An entry of a kind that carries no IP address keeps length 0, so
  // that whoever reads the list sees it and passes over it.
  std::vector<IpAddress> addresses;
};

// Interfaces in the platform's order, each with its addresses in the platform's order. An
// interface whose addresses can't be read comes with an empty list.
Status listInterfaces(std::vector<NetworkInterface>& interfaces);
