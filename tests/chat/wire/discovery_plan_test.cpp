#include "wire/discovery_plan.h"

#include <gtest/gtest.h>

namespace {

TEST(ChatDiscoveryPlan, AsksTheLimitedBroadcastEachInterfaceAndLoopbackOnce) {
  EXPECT_EQ(discoveryTargets({}), (std::vector<std::string>{"255.255.255.255", "127.0.0.1"}));
  EXPECT_EQ(
      discoveryTargets({"192.168.1.255", "10.0.0.255", "192.168.1.255"}),
      (std::vector<std::string>{"255.255.255.255", "192.168.1.255", "10.0.0.255", "127.0.0.1"}));
}

TEST(ChatDiscoveryPlan, Ipv4Text) {
  for (const char* good : {"0.0.0.0", "10.0.0.5", "192.168.1.20", "255.255.255.255"}) {
    EXPECT_TRUE(isIpv4Text(good)) << good;
  }
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "1.2.3.4\n", " 1.2.3.4",
        "1..3.4", "1.2.3.", "a.b.c.d", "::1", "1234.1.1.1", "DISCOVER"}) {
    EXPECT_FALSE(isIpv4Text(bad)) << bad;
  }
  EXPECT_FALSE(isIpv4Text(std::string_view("1.2.3.4\0", 8)));
}

TEST(ChatDiscoveryPlan, WhichServerAnAnswerNames) {
  struct Case {
    const char* payload;
    const char* from;
    const char* server;  // null: not an answer
  };
  const Case cases[] = {
      {"192.168.1.20", "192.168.1.20", "192.168.1.20"},
      // The server names its private address, whichever address it answered from.
      {"10.0.0.7", "172.17.0.1", "10.0.0.7"},
      // No private address over there: the host it was heard from.
      {"127.0.0.1", "198.51.100.2", "198.51.100.2"},
      // A server on this very host.
      {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.5", "127.0.0.1"},
      {"hello", "10.0.0.1", nullptr},
      {"10.0.0.1\n", "10.0.0.1", nullptr},
      {"", "10.0.0.1", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> server = serverFromAnswer(c.payload, c.from);
    if (c.server == nullptr) {
      EXPECT_FALSE(server.has_value()) << c.payload;
    } else {
      EXPECT_EQ(server.value_or("(none)"), c.server) << c.payload << " from " << c.from;
    }
  }
}

TEST(ChatDiscoveryPlan, BroadcastAddressesOfTheInterfacesThatCanBroadcast) {
  const auto ipv4 = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t prefix) {
    InterfaceAddress address;
    address.ip.bytes = {a, b, c, d};
    address.ip.length = 4;
    address.prefixLength = prefix;
    return address;
  };
  InterfaceAddress v6;
  v6.ip.bytes = {0xfe, 0x80};
  v6.ip.length = 16;
  v6.prefixLength = 64;
  const std::vector<NetworkInterface> interfaces = {
      {"lo", true, true, false, {ipv4(127, 0, 0, 1, 8)}},
      {"eth0", true, false, true, {ipv4(192, 168, 1, 20, 24), v6, ipv4(10, 1, 2, 3, 8)}},
      {"eth1", false, false, true, {ipv4(172, 16, 0, 1, 12)}},  // down
      {"tun0", true, false, false, {ipv4(10, 8, 0, 2, 24)}},    // point-to-point
      {"eth2", true, false, true, {ipv4(10, 0, 0, 1, 31), ipv4(10, 0, 0, 9, 32)}},
      {"eth3", true, false, true, {ipv4(192, 168, 1, 99, 24), ipv4(0, 0, 0, 0, 0)}},
  };
  EXPECT_EQ(broadcastAddresses(interfaces),
            (std::vector<std::string>{"192.168.1.255", "10.255.255.255", "255.255.255.255"}));
}

TEST(ChatDiscoveryPlan, ServersAreKeptOnceInTheOrderTheyAnswered) {
  DiscoveredServers servers;
  EXPECT_TRUE(servers.add("10.0.0.2"));
  EXPECT_TRUE(servers.add("10.0.0.1"));
  EXPECT_FALSE(servers.add("10.0.0.2"));
  EXPECT_EQ(servers.list(), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
}

}  // namespace
