#include "peer_key.h"

#include <gtest/gtest.h>

namespace {

IpAddress ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddress ip;
  ip.bytes = {a, b, c, d};
  ip.length = 4;
  return ip;
}

IpAddress ipv6(std::array<uint16_t, 8> groups) {
  IpAddress ip;
  for (size_t i = 0; i < 8; ++i) {
    ip.bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    ip.bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xFF);
  }
  ip.length = 16;
  return ip;
}

// One host's addresses share a key; other hosts' don't.
TEST(WebPeerKey, Ipv4AloneAndIpv6ByItsSlash64) {
  const struct {
    IpAddress ip;
    const char* key;
  } cases[] = {
      {ipv4(192, 168, 1, 20), "192.168.1.20"},
      {ipv6({0, 0, 0, 0, 0, 0xFFFF, 0xC0A8, 0x0114}), "192.168.1.20"},  // IPv4-mapped
      {ipv6({0x2001, 0xDB8, 1, 2, 0x1111, 0x2222, 0x3333, 0x4444}), "2001:db8:1:2::/64"},
      {ipv6({0x2001, 0xDB8, 1, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), "2001:db8:1:2::/64"},
      {ipv6({0x2001, 0xDB8, 1, 3, 0x1111, 0x2222, 0x3333, 0x4444}), "2001:db8:1:3::/64"},
      {ipv6({0xFD00, 0, 0, 0, 0, 0, 0, 0x28}), "fd00::/64"},
      {ipv6({0xFE80, 0, 0, 0, 0x21A, 0x2BFF, 0xFE3C, 0x4D5E}), "fe80::/64"},
      {ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "::/64"},  // loopback
  };
  for (const auto& c : cases) EXPECT_EQ(peerKey(c.ip), c.key) << c.key;
}

}  // namespace
