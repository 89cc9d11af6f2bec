#include "local_ip.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddress ip;
  ip.length = 4;
  ip.bytes = {a, b, c, d};
  return ip;
}

IpAddress mapped(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddress ip;
  ip.length = 16;
  ip.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
  return ip;
}

IpAddress v6(std::initializer_list<uint8_t> leading, uint8_t last) {
  IpAddress ip;
  ip.length = 16;
  size_t i = 0;
  for (uint8_t b : leading) ip.bytes[i++] = b;
  ip.bytes[15] = last;
  return ip;
}

// An address entry of a kind that carries no IP address.
IpAddress none() { return IpAddress{}; }

NetworkInterface iface(std::vector<IpAddress> addresses, bool up = true, bool loopback = false) {
  NetworkInterface i;
  i.name = "if";
  i.up = up;
  i.loopback = loopback;
  for (const IpAddress& ip : addresses)
    i.addresses.push_back({ip, static_cast<uint8_t>(ip.length * 8)});
  return i;
}

struct Case {
  const char* what;
  std::vector<NetworkInterface> interfaces;
  std::string expected;
};

// What GoogleTest (and so ctest's list) shows of a case: its description, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ChooseLocalIpTest : public testing::TestWithParam<Case> {};

TEST_P(ChooseLocalIpTest, PicksTheFirstPrivateIpv4) {
  const Case& c = GetParam();
  EXPECT_EQ(chooseLocalIP(c.interfaces), c.expected) << c.what;
}

const IpAddress kLinkLocal6 = v6({0xFE, 0x80}, 1);
const IpAddress kUniqueLocal6 = v6({0xFD, 0x12, 0x34}, 1);
const IpAddress kLoopback6 = v6({}, 1);

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseLocalIpTest,
    testing::Values(
        Case{"no interfaces", {}, "127.0.0.1"},
        Case{"one private address", {iface({v4(192, 168, 1, 20)})}, "192.168.1.20"},
        Case{
            "mapped form gives dotted decimal", {iface({mapped(192, 168, 1, 20)})}, "192.168.1.20"},
        Case{"first interface wins",
             {iface({v4(10, 1, 2, 3)}), iface({v4(192, 168, 0, 1)})},
             "10.1.2.3"},
        Case{"first interface wins, other order",
             {iface({v4(192, 168, 0, 1)}), iface({v4(10, 1, 2, 3)})},
             "192.168.0.1"},
        Case{"addresses in order within an interface",
             {iface({v4(8, 8, 8, 8), v4(172, 20, 0, 9), v4(10, 0, 0, 1)})},
             "172.20.0.9"},
        Case{"down interface skipped even with the only private address",
             {iface({v4(192, 168, 1, 20)}, false)},
             "127.0.0.1"},
        Case{"down interface before an up one",
             {iface({v4(10, 0, 0, 1)}, false), iface({v4(192, 168, 3, 4)})},
             "192.168.3.4"},
        Case{"loopback interface skipped even with a private address",
             {iface({v4(10, 0, 0, 1)}, true, true), iface({v4(172, 16, 5, 5)})},
             "172.16.5.5"},
        Case{"loopback addresses skipped",
             {iface({v4(127, 0, 0, 1), mapped(127, 1, 2, 3), kLoopback6, v4(10, 9, 8, 7)})},
             "10.9.8.7"},
        Case{"172.16/12 lower border", {iface({v4(172, 16, 0, 1)})}, "172.16.0.1"},
        Case{"172.16/12 upper border", {iface({v4(172, 31, 255, 254)})}, "172.31.255.254"},
        Case{"just below 172.16/12", {iface({v4(172, 15, 255, 254)})}, "127.0.0.1"},
        Case{"just above 172.16/12", {iface({v4(172, 32, 0, 1)})}, "127.0.0.1"},
        Case{"192.168/16 only", {iface({v4(192, 169, 0, 1), v4(192, 167, 0, 1)})}, "127.0.0.1"},
        Case{"not private: link-local, shared, public",
             {iface({v4(169, 254, 10, 20), v4(100, 64, 0, 1), v4(100, 127, 255, 254),
                     v4(11, 0, 0, 1), v4(9, 255, 255, 255), v4(203, 0, 113, 7)})},
             "127.0.0.1"},
        Case{"IPv6 only, link-local and unique local included",
             {iface({kLinkLocal6, kUniqueLocal6, v6({0x20, 0x01, 0x0D, 0xB8}, 5)})},
             "127.0.0.1"},
        Case{"IPv6 whose last four bytes look private is no IPv4",
             {iface({v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 10, 0, 0}, 1),
                     v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 0}, 1)})},
             "127.0.0.1"},
        Case{"entries without an IP address skipped",
             {iface({none(), v4(10, 0, 0, 5)})},
             "10.0.0.5"},
        Case{"no leading zeros", {iface({v4(10, 0, 0, 5)})}, "10.0.0.5"},
        Case{"widest text", {iface({v4(192, 168, 100, 200)})}, "192.168.100.200"},
        Case{"interface with no addresses, then a private one",
             {iface({}), iface({kLinkLocal6, mapped(10, 20, 30, 40)})},
             "10.20.30.40"}),
    // Test names from the case's words ("first interface wins" -> FirstInterfaceWins), so that
    // they read well and stay the same from build to build.
    [](const testing::TestParamInfo<Case>& tested) {
      std::string name;
      bool upper = true;
      for (const char* p = tested.param.what; *p != '\0'; ++p) {
        const char c = *p;
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
          upper = true;
          continue;
        }
        name.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
      }
      return name;
    });

// The host's own list: the platform call works and its flags come through.
TEST(ListInterfacesTest, FindsTheLoopbackInterface) {
  std::vector<NetworkInterface> interfaces;
  ASSERT_TRUE(listInterfaces(interfaces).ok());
  bool sawLoopback = false;
  for (const NetworkInterface& i : interfaces) sawLoopback = sawLoopback || i.loopback;
  EXPECT_TRUE(sawLoopback);

  const std::string text = getLocalIP();
  EXPECT_GE(text.size(), 8u);
  EXPECT_LE(text.size(), 15u);
}

}  // namespace
