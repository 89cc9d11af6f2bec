#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "address_text.h"

namespace {

IpAddress ip(std::initializer_list<int> bytes) {
  IpAddress a;
  a.length = static_cast<uint8_t>(bytes.size());
  size_t i = 0;
  for (int b : bytes) a.bytes[i++] = static_cast<uint8_t>(b);
  return a;
}

IpAddress ip6(std::initializer_list<int> groups) {
  IpAddress a;
  a.length = 16;
  size_t i = 0;
  for (int g : groups) {
    a.bytes[i++] = static_cast<uint8_t>(g >> 8);
    a.bytes[i++] = static_cast<uint8_t>(g & 0xFF);
  }
  return a;
}

TEST(AddressText, FormatsHostAndPortAlikeOnEveryPlatform) {
  const struct {
    IpAddress ip;
    uint16_t port;
    std::string zone, text;
  } cases[] = {
      {ip({127, 0, 0, 1}), 50000, "", "127.0.0.1:50000"},
      {ip({10, 0, 0, 5}), 6000, "", "10.0.0.5:6000"},
      {ip({0, 0, 0, 0}), 0, "", "0.0.0.0:0"},
      // IPv4-mapped peers of a dual-stack listener are written as IPv4.
      {ip6({0, 0, 0, 0, 0, 0xffff, 0xc0a8, 0x0065}), 49152, "", "192.168.0.101:49152"},
      {ip6({0, 0, 0, 0, 0, 0, 0, 1}), 50000, "", "[::1]:50000"},
      {ip6({0, 0, 0, 0, 0, 0, 0, 0}), 1, "", "[::]:1"},
      {ip6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 8000, "", "[2001:db8::1]:8000"},
      // A single zero group is not compressed; the longest run wins, the first on a tie.
      {ip6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}), 80, "", "[2001:db8:0:1:1:1:1:1]:80"},
      {ip6({0x2001, 0, 0, 1, 0, 0, 0, 1}), 80, "", "[2001:0:0:1::1]:80"},
      {ip6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}), 80, "", "[2001:db8::1:0:0:1]:80"},
      {ip6({0xfe80, 0, 0, 0, 0, 0, 0, 0}), 80, "", "[fe80::]:80"},
      {ip6({0xABCD, 0x00EF, 0, 0, 0, 0, 0, 0x0A}), 80, "", "[abcd:ef::a]:80"},
      // Not mapped: an IPv4-compatible form stays IPv6 text.
      {ip6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), 80, "", "[::102:304]:80"},
      {ip6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 50000, "eth0", "[fe80::1%eth0]:50000"},
      {ip6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), 50000, "12", "[fe80::1%12]:50000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatAddress(c.ip, c.port, c.zone), c.text);
  }
}

}  // namespace
