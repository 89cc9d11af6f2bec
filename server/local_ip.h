// The address the server advertises in its discovery replies: the first private IPv4 address
// of an interface that is up and not loopback, or "127.0.0.1" when the host has none.
#pragma once

#include <string>
#include <vector>

#include "interfaces.h"

// Enumerates the host's interfaces afresh on every call; never fails.
std::string getLocalIP();

// The choice itself, over a given list, so it can be checked without touching the host.
std::string chooseLocalIP(const std::vector<NetworkInterface>& interfaces);
