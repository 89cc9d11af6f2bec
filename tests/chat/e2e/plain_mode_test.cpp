// Plain mode against the real server: the protocol's own bytes on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "chat_client.h"
#include "chat_under_test.h"
#include "server_under_test.h"
#include "tcp_client.h"
#include "tmux_pane.h"

namespace {

using namespace std::chrono_literals;

class ChatPlain : public testing::Test {
 protected:
  void SetUp() override {
    Status s = server_.start();
    ASSERT_TRUE(s.ok()) << s.error;
  }
  ServerProcess server_;
};

TEST_F(ChatPlain, TwoClientsTalkAndTheLastEchoArrivesBeforeTheEnd) {
  PlainChat a;
  PlainChat b;
  Status s = a.start({"127.0.0.1"});
  ASSERT_TRUE(s.ok()) << s.error;
  s = b.start({"127.0.0.1"});
  ASSERT_TRUE(s.ok()) << s.error;
  // Byte for byte: the name line, the join with its empty line, then the other's join.
  s = a.expectLine("[SYSTEM]" + b.name() + " joined QUORV server");
  ASSERT_TRUE(s.ok()) << s.error;
  const std::vector<std::string> start = a.process().out().lines();
  ASSERT_GE(start.size(), 3u);
  EXPECT_EQ(start[1], "[SYSTEM]" + a.name() + " joined QUORV server");
  EXPECT_EQ(start[2], "");

  ASSERT_TRUE(a.send("hello from a, δ 🧬\n").ok());
  s = b.expectLine(a.name() + "|hello from a, δ 🧬");
  ASSERT_TRUE(s.ok()) << s.error;

  // The last line and the end of input at once: its echo still arrives, then exit 0.
  ASSERT_TRUE(b.send("last words\n").ok());
  ExitStatus exit;
  s = b.endInput(exit);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(exit.exited && exit.code == 0) << exit.describe() << "\n" << b.describe();
  EXPECT_EQ(b.process().out().lines().back(), "[SELF]last words") << b.describe();
  s = a.expectLine(b.name() + "|last words");
  EXPECT_TRUE(s.ok()) << s.error;
  s = a.expectLine("[SYSTEM]" + b.name() + " left the chat");
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST_F(ChatPlain, TalksWithARawTcpClient) {
  TcpClient raw;
  Status s = raw.connect(fromSource("127.0.0.1", 50000));  // "🧬δ_6178", see tests/server/e2e
  ASSERT_TRUE(s.ok()) << s.error;
  std::string line;
  ASSERT_TRUE(raw.readLine(line, 5s).ok());
  ASSERT_EQ(line, "[USERNAME]🧬δ_6178\n");

  PlainChat chat;
  s = chat.start({"localhost"});  // a host name, looked up
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(raw.send("from nc\r\n").ok());
  s = chat.expectLine("🧬δ_6178|from nc");
  ASSERT_TRUE(s.ok()) << s.error;

  ASSERT_TRUE(chat.send("from quorv-chat\n").ok());
  const std::string expected = chat.name() + "|from quorv-chat\n";
  for (int i = 0; i < 10 && line != expected; ++i) {
    s = raw.readLine(line, chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
  }
  EXPECT_EQ(line, expected);
}

TEST_F(ChatPlain, ALostConnectionEndsWithOneAndSaysSo) {
  PlainChat chat;
  Status s = chat.start({"127.0.0.1"});
  ASSERT_TRUE(s.ok()) << s.error;
  server_.stop();
  std::optional<ExitStatus> exit = chat.process().waitExit(chatTimeout());
  ASSERT_TRUE(exit.has_value()) << "quorv-chat runs on without its server\n" << chat.describe();
  EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
  EXPECT_NE(chat.process().err().text().find("lost"), std::string::npos) << chat.describe();
}

// Plain mode on a terminal (--plain, or a console under Wine): others' escape sequences show as
// text there; into a pipe (the tests above) the bytes stay as they are.
TEST_F(ChatPlain, OnATerminalOthersEscapeSequencesShowAsText) {
  TcpClient other;
  Status s = other.connect(fromSource("127.0.0.1", 50000));
  ASSERT_TRUE(s.ok()) << s.error;
  TmuxPane pane;
  ASSERT_TRUE(pane.start(chatCommand({"--plain", "127.0.0.1"})).ok());
  s = pane.waitForText("[USERNAME]", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string title = pane.display("#{pane_title}");
  // Set the window title, clear the screen, paint red; a character cut by the server's writes
  // would show as two replacement characters.
  ASSERT_TRUE(other.send("\x1b]2;pwned\x07 title\n\x1b[2J\x1b[31m red \xce\xb4\n").ok());
  s = pane.waitForText("|\u241B[2J\u241B[31m red \u03B4", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  s = pane.waitForText("|\u241B]2;pwned\u2407 title", chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(pane.display("#{pane_title}"), title);
  EXPECT_FALSE(pane.screen().front().empty()) << "the screen was cleared\n" << pane.describe();
}

}  // namespace
