// Remote address text, the input of genUsername, written the same way on every platform:
// "host:port"; an IPv4 peer (also an IPv4-mapped one) in dotted decimal; an IPv6 host in
// brackets in its RFC 5952 text, with a zone as "%zone" inside the brackets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct IpAddress {
  std::array<uint8_t, 16> bytes{};
  uint8_t length = 0;  // 4 for IPv4, 16 for IPv6
};

// Brings an IPv4-mapped IPv6 address (::ffff:a.b.c.d) to its 4-byte form; others stay as given.
IpAddress unmapIpv4(const IpAddress& ip);

// Dotted decimal for a 4-byte address; RFC 5952 text for a 16-byte one.
std::string formatIp(const IpAddress& ip);

// "host:port" with IPv6 hosts in brackets and a non-empty zone as "%zone" inside them.
std::string formatAddress(const IpAddress& ip, uint16_t port, std::string_view zone = {});
