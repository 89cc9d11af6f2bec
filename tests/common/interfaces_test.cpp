// The host's interfaces with each address's prefix, and the broadcast address a client works out
// from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces.h"

namespace {

IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {{a, b, c, d}, 4}; }

TEST(Interfaces, PrefixLengthCountsTheMasksLeadingOnes) {
  EXPECT_EQ(prefixLengthOfMask(v4(255, 255, 255, 0), 4), 24);
  EXPECT_EQ(prefixLengthOfMask(v4(255, 255, 240, 0), 4), 20);
  EXPECT_EQ(prefixLengthOfMask(v4(0, 0, 0, 0), 4), 0);
  EXPECT_EQ(prefixLengthOfMask(v4(255, 255, 255, 255), 4), 32);
  IpAddress mask6;
  mask6.length = 16;
  for (size_t i = 0; i < 8; ++i) mask6.bytes[i] = 0xFF;
  EXPECT_EQ(prefixLengthOfMask(mask6, 16), 64);
  // No mask, or one of the other family: the address stands alone.
  EXPECT_EQ(prefixLengthOfMask(IpAddress{}, 4), 32);
  EXPECT_EQ(prefixLengthOfMask(v4(255, 0, 0, 0), 16), 128);
}

TEST(Interfaces, BroadcastAddressSetsTheHostBits) {
  const struct {
    InterfaceAddress address;
    std::string broadcast;  // empty: none
  } cases[] = {
      {{v4(192, 168, 1, 20), 24}, "192.168.1.255"},
      {{v4(10, 1, 2, 3), 8}, "10.255.255.255"},
      {{v4(172, 16, 5, 4), 20}, "172.16.15.255"},
      {{v4(10, 0, 0, 1), 30}, "10.0.0.3"},
      {{v4(10, 0, 0, 1), 0}, "255.255.255.255"},
      {{v4(10, 0, 0, 1), 31}, ""},
      {{v4(10, 0, 0, 1), 32}, ""},
      {{IpAddress{{0xFE, 0x80}, 16}, 64}, ""},
  };
  for (const auto& c : cases) {
    const IpAddress broadcast = ipv4BroadcastAddress(c.address);
    EXPECT_EQ(broadcast.length == 0 ? "" : formatIp(broadcast), c.broadcast)
        << formatIp(c.address.ip) << "/" << int(c.address.prefixLength);
  }
}

// Every host has its loopback interface, with 127.0.0.1 on a /8 (Linux, and Wine's adapter).
TEST(Interfaces, ListsTheLoopbackAddressWithItsPrefix) {
  std::vector<NetworkInterface> interfaces;
  const Status s = listInterfaces(interfaces);
  ASSERT_TRUE(s.ok()) << s.error;
  bool found = false;
  for (const NetworkInterface& i : interfaces) {
    for (const InterfaceAddress& a : i.addresses) {
      if (a.ip.length != 4 || formatIp(a.ip) != "127.0.0.1") continue;
      found = true;
      EXPECT_TRUE(i.loopback) << i.name;
      EXPECT_FALSE(i.broadcast) << i.name;
      EXPECT_EQ(a.prefixLength, 8) << i.name;
    }
  }
  EXPECT_TRUE(found) << "no interface holds 127.0.0.1";
}

}  // namespace
