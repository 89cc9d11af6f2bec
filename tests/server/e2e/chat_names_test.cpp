// User names come from the client's remote address text: each client here binds the source
// address and port that gives a known name.
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "hermetic.h"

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

}  // namespace
