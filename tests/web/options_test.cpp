#include "options.h"

#include <gtest/gtest.h>

#include "console_banner.h"

namespace {

ParsedWebOptions parse(std::vector<std::string_view> args) { return parseWebOptions(args); }

TEST(WebOptions, DefaultsAndEachOption) {
  const WebOptions defaults = parse({}).options;
  EXPECT_EQ(defaults.port, 8080);
  EXPECT_EQ(defaults.relayHost, "127.0.0.1");
  EXPECT_EQ(defaults.relayPort, 8000);
  EXPECT_EQ(defaults.maxSessionsPerAddress, 16u);
  EXPECT_EQ(defaults.maxSessions, 1000u);

  const ParsedWebOptions p =
      parse({"--port", "9000", "--relay=box.lan:8001", "--listen", "::", "--downloads", "/srv/dl",
             "--allow-host", "Chat.Example.", "--allow-host=other", "--max-per-address", "4",
             "--max-sessions=50"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.port, 9000);
  EXPECT_EQ(p.options.relayHost, "box.lan");
  EXPECT_EQ(p.options.relayPort, 8001);
  EXPECT_EQ(p.options.listen, "::");
  EXPECT_EQ(p.options.downloads, "/srv/dl");
  EXPECT_EQ(p.options.allowHosts, (std::vector<std::string>{"chat.example", "other"}));
  EXPECT_EQ(p.options.maxSessionsPerAddress, 4u);
  EXPECT_EQ(p.options.maxSessions, 50u);

  EXPECT_EQ(parse({"--relay", "[fe80::1]:9"}).options.relayHost, "fe80::1");
  EXPECT_EQ(parse({"--relay", "fd00::5"}).options.relayHost, "fd00::5");
  EXPECT_EQ(parse({"--relay", "fd00::5"}).options.relayPort, 8000);
}

TEST(WebOptions, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string_view>>{{"--port"},
                                                                     {"--port", "0"},
                                                                     {"--port", "65536"},
                                                                     {"--port", "80x"},
                                                                     {"--relay", "h:"},
                                                                     {"--relay", ":1"},
                                                                     {"--relay", "[::1"},
                                                                     {"--allow-host", "a b"},
                                                                     {"--max-sessions", "0"},
                                                                     {"--listen="},
                                                                     {"--bogus"},
                                                                     {"extra"}}) {
    EXPECT_FALSE(parse(args).ok()) << args.front() << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST(WebBanner, UrlsForEachUpLanAddressThenTheHostName) {
  auto v4 = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    InterfaceAddress address;
    address.ip.length = 4;
    address.ip.bytes = {a, b, c, d};
    address.prefixLength = 24;
    return address;
  };
  InterfaceAddress v6;
  v6.ip.length = 16;
  v6.ip.bytes[0] = 0xfe;
  v6.ip.bytes[1] = 0x80;
  v6.prefixLength = 64;
  auto iface = [](const char* name, bool up, bool loopback, std::vector<InterfaceAddress> list) {
    NetworkInterface i;
    i.name = name;
    i.up = up;
    i.loopback = loopback;
    i.addresses = std::move(list);
    return i;
  };
  const std::vector<NetworkInterface> interfaces = {
      iface("lo", true, true, {v4(127, 0, 0, 1)}),
      iface("eth0", true, false, {v6, v4(192, 168, 1, 20), v4(10, 0, 0, 5)}),
      iface("wlan0", false, false, {v4(192, 168, 2, 7)}),
      iface("eth1", true, false, {v4(172, 16, 0, 9)}),
  };
  EXPECT_EQ(lanUrls(interfaces, "box", 8080, ""),
            (std::vector<std::string>{"http://192.168.1.20:8080/", "http://10.0.0.5:8080/",
                                      "http://172.16.0.9:8080/", "http://box:8080/"}));
  EXPECT_EQ(lanUrls(interfaces, "", 9000, "192.168.1.20"),
            std::vector<std::string>{"http://192.168.1.20:9000/"});
  EXPECT_EQ(lanUrls({}, "", 8080, "fd00::5"), std::vector<std::string>{"http://[fd00::5]:8080/"});
}

}  // namespace
