// Which peers the gateway's limits count as one: an IPv4 address alone, an IPv6 address by its
// /64. A host takes as many IPv6 addresses in its /64 as it likes (privacy addresses, or any it
// makes up), so counting them apart would let one host take every session; the /64 is the
// smallest block that a network hands out, and the one unit a host can't multiply.
#pragma once

#include <string>

#include "address_text.h"

// "10.0.0.5" for an IPv4 address (an IPv4-mapped IPv6 address included); "2001:db8:1:2::/64"
// for an IPv6 address, its first 64 bits.
std::string peerKey(const IpAddress& ip);
