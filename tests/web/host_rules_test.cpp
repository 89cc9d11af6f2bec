#include "host_rules.h"

#include <gtest/gtest.h>

namespace {

const HostNames kOurs{{"localhost", "box", "box.local", "192.168.1.20", "127.0.0.1", "::1",
                       "fe80::1", "chat.example.org"}};

TEST(WebHostRules, AnswersOnlyToItsOwnNames) {
  struct Case {
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"192.168.1.20:8080", true},
      {"192.168.1.20", true},
      {"BOX:8080", true},
      {"box.local.:8080", true},
      {"localhost:8080", true},
      {"[::1]:8080", true},
      {"[FE80::1]", true},
      {"chat.example.org", true},
      {"evil.example:8080", false},  // a rebinding page's own name
      {"192.168.1.20.evil.example", false},
      {"box.evil.example", false},
      {"192.168.1.21:8080", false},
      {"", false},
      {":8080", false},
      {"box:", false},
      {"box:0", false},
      {"box:65536", false},
      {"box:80x", false},
      {"::1", false},  // IPv6 only in brackets
      {"[::1", false},
      {"[box]", false},
      {"user@box", false},
      {"box/x", false},
      {"box:8080:1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostAllowed(c.host, kOurs), c.allowed) << c.host;
}

TEST(WebHostRules, OriginMustBeTheGatewaysOwn) {
  struct Case {
    const char* origin;
    const char* host;
    bool own;
  };
  const Case cases[] = {
      {"http://192.168.1.20:8080", "192.168.1.20:8080", true},
      {"http://BOX:8080", "box:8080", true},
      {"http://box", "box:80", true},
      {"http://[::1]:8080", "[::1]:8080", true},
      {"http://evil.example", "192.168.1.20:8080", false},
      {"http://192.168.1.20:9090", "192.168.1.20:8080", false},
      {"https://192.168.1.20:8080", "192.168.1.20:8080", false},
      {"http://192.168.1.20:8080.evil.example", "192.168.1.20:8080", false},
      {"http://192.168.1.20:8080/", "192.168.1.20:8080", false},
      {"null", "192.168.1.20:8080", false},
      {"", "192.168.1.20:8080", false},
      {"http://box:8080", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(originIsOwn(c.origin, c.host), c.own) << c.origin << " / " << c.host;
  }
}

TEST(WebHostRules, NormalizesNamesForComparison) {
  EXPECT_EQ(normalizeHostName("Box.Local."), "box.local");
  EXPECT_EQ(normalizeHostName("[FE80::AB]"), "fe80::ab");
  EXPECT_EQ(normalizeHostName("bad name"), "");
  EXPECT_EQ(normalizeHostName("."), "");
}

}  // namespace
