// User names come from the client's remote address text: each client here binds the source
// address and port that gives a known name.
#include <set>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "hermetic.h"
#include "username.h"

namespace {

TEST_F(ChatTest, NamesFollowTheSourceAddress) {
  for (const char* address : {"10.0.0.5/8", "192.168.0.101/32"}) {
    Status s = addLoopbackAddress(address);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  struct Case {
    std::string host;  // both the server's address and the client's source address
    uint16_t sourcePort;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", 50000, "\xF0\x9F\xA7\xAC\xCE\xB4_6178"},      // 🧬δ_6178
      {"::1", 50000, "\xF0\x9F\x9B\xB8\xCE\xA3_ECE2"},            // 🛸Σ_ECE2
      {"10.0.0.5", 6000, "\xF0\x9F\x9B\xB8\xCE\xBB_090A"},        // 🛸λ_090A
      {"192.168.0.101", 49152, "\xF0\x9F\x9A\x80\xCE\x9E_A484"},  // 🚀Ξ_A484
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.host + " port " + std::to_string(k.sourcePort));
    TcpClient client;
    Status s = client.connect(fromSource(k.host, k.sourcePort));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_TRUE(receives(client, "[USERNAME]" + k.name + "\n"));
    EXPECT_TRUE(receivesSystemLine(client, joinText(k.name)));
    s = server.waitForConsoleLine("[SYSTEM]" + k.name + " joined QUORV server", replyTimeout());
    EXPECT_TRUE(s.ok()) << s.error;
    s = client.closeOrderly(replyTimeout());
    EXPECT_TRUE(s.ok()) << s.error;
  }
}

TEST_F(ChatTest, ClientsWithTheSameNameAreServedApart) {
  // Two ports of one host whose hashes differ by a multiple of 65536.
  Status s = addLoopbackAddress("192.168.1.10/32");
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string name = "\xF0\x9F\xA7\xAC\xCE\x9E_0700";  // 🧬Ξ_0700
  TcpClient first, second;
  std::string firstName, secondName;
  ASSERT_TRUE(joinChat(first, fromSource("192.168.1.10", 1024), firstName));
  ASSERT_TRUE(joinChat(second, fromSource("192.168.1.10", 3686), secondName));
  EXPECT_EQ(firstName, name);
  EXPECT_EQ(secondName, name);
  EXPECT_TRUE(receivesSystemLine(first, joinText(name)));

  s = first.send("from the first\n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(first, "[SELF]from the first\n"));
  EXPECT_TRUE(receives(second, name + "|from the first\n"));

  s = second.closeOrderly(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receivesSystemLine(first, leaveText(name)));
  s = first.send("still here\n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(first, "[SELF]still here\n"));
}

// Short connections one after another, each from a source of its own, each ending by a reset
// as soon as its name has come: every one gets its own name line first, and joins. Each
// handler's thread ends while the next connection is accepted, which is where a thread's
// cleanup that damaged the heap or closed a handle not its own showed (under Wine): a
// connection that never got its name, or got another's, or a listener that stopped accepting.
TEST_F(ChatTest, ShortConnectionsEachGetTheirOwnName) {
  const std::vector<std::string> ipv6 = {"fd00::5", "fd00::6"};
  for (const std::string& address : ipv6) {
    Status s = addLoopbackAddress(address + "/128");
    ASSERT_TRUE(s.ok()) << s.error;
  }
  struct Source {
    std::string host;
    uint16_t port;
    std::string name;
  };
  // Across 127.0.0.0/8, which is all loopback, and every tenth from one of the IPv6 addresses.
  constexpr int kConnections = 200;
  std::vector<Source> sources;
  std::set<std::string> names;
  for (int i = 0; i < kConnections; ++i) {
    Source source;
    source.port = static_cast<uint16_t>(41000 + i);
    std::string text;
    if (i % 10 == 9) {
      source.host = ipv6[static_cast<size_t>(i / 10) % ipv6.size()];
      text = "[" + source.host + "]";
    } else {
      source.host = "127." + std::to_string(1 + i * 37 % 254) + "." + std::to_string(i * 11 % 256) +
                    "." + std::to_string(1 + i % 250);
      text = source.host;
    }
    source.name = genUsername(text + ":" + std::to_string(source.port));
    names.insert(source.name);
    sources.push_back(source);
  }
  ASSERT_EQ(names.size(), sources.size()) << "two sources share a name: pick others";

  for (const Source& source : sources) {
    SCOPED_TRACE(source.host + " port " + std::to_string(source.port));
    TcpClient client;
    Status s = client.connect(fromSource(source.host, source.port));
    ASSERT_TRUE(s.ok()) << s.error << "\n" << server.describeConsole();
    ASSERT_TRUE(receives(client, "[USERNAME]" + source.name + "\n")) << server.describeConsole();
    client.closeReset();
  }
  // Each join is printed once its handler has announced it, in whatever order the handlers
  // get there.
  for (const Source& source : sources) {
    Status s = server.waitForConsoleLine("[SYSTEM]" + source.name + " joined QUORV server",
                                         replyTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
  }
}

}  // namespace
