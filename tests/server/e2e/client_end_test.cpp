// The ways a client's connection ends: at once, after a partial line, and by a reset.
#include <string>

#include "chat_fixture.h"

namespace {

// 127.0.0.1 port 50000 is named 🧬δ_6178.
const TcpClientOptions kKnownSource = fromSource("127.0.0.1", 50000);
const std::string kKnownName = "\xF0\x9F\xA7\xAC\xCE\xB4_6178";

TEST_F(ChatTest, ClientClosingAtOnceIsStillAnnouncedAndReported) {
  TcpClient observer;
  std::string observerName;
  ASSERT_TRUE(joinChat(observer, observerName));

  TcpClient quick;
  Status s = quick.connect(kKnownSource);
  ASSERT_TRUE(s.ok()) << s.error;
  s = quick.closeOrderly(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(quick.pending(), "[USERNAME]" + kKnownName + "\n" + joinText(kKnownName) + "\n");

  EXPECT_TRUE(receivesSystemLine(observer, joinText(kKnownName)));
  EXPECT_TRUE(receivesSystemLine(observer, leaveText(kKnownName)));
  size_t join = 0, readError = 0, leave = 0;
  s = server.waitForConsoleLine("[SYSTEM]" + kKnownName + " joined QUORV server", join,
                                replyTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  s = server.waitForConsoleLine("[DEBUG] Client read error (" + kKnownName + "): EOF", readError,
                                replyTimeout(), join);
  ASSERT_TRUE(s.ok()) << s.error;
  s = server.waitForConsoleLine("[SYSTEM]" + kKnownName + " left the chat", leave, replyTimeout(),
                                readError);
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST_F(ChatTest, PartialLineBeforeCloseIsDropped) {
  TcpClient observer, leaver;
  std::string observerName, leaverName;
  ASSERT_TRUE(joinPair(observer, observerName, leaver, kKnownSource, leaverName));

  Status s = leaver.send("no line end");
  ASSERT_TRUE(s.ok()) << s.error;
  s = leaver.closeOrderly(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(leaver.pending(), "") << "the partial line was echoed";

  // The leave comes next: nothing for the partial line before it.
  EXPECT_TRUE(receivesSystemLine(observer, leaveText(leaverName)));
  s = server.waitForConsoleLine("[DEBUG] Client read error (" + leaverName + "): EOF",
                                replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST_F(ChatTest, ResetCloseEndsTheClientLikeAReadFailure) {
  TcpClient observer, leaver;
  std::string observerName, leaverName;
  ASSERT_TRUE(joinPair(observer, observerName, leaver, kKnownSource, leaverName));

  leaver.closeReset();
  EXPECT_TRUE(receivesSystemLine(observer, leaveText(leaverName)));
  const std::string prefix = "[DEBUG] Client read error (" + leaverName + "): ";
  std::string line;
  Status s = server.waitForConsolePrefix(prefix, line, replyTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string reason = line.substr(prefix.size());
  EXPECT_FALSE(reason.empty()) << line;
  // Under Wine 8 the program's waiting recv returns 0 bytes when the reset arrives, so it
  // reports an orderly end; Linux (and Windows itself) report the reset.
  if (!serverTarget().underWine) {
    EXPECT_NE(reason, "EOF") << "a reset is no orderly end";
  }
  s = server.waitForConsoleLine("[SYSTEM]" + leaverName + " left the chat", replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;

  s = observer.send("still served\n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(observer, "[SELF]still served\n"));
}

}  // namespace
