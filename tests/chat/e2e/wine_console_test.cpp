// quorv-chat.exe typed at in Wine's console, in tmux, as a person would.
//
// Wine's console (8.0) accepts the VT processing flag but shows every escape sequence as text
// and moves its cursor by the sequence's length, so the input row can't be drawn: the program
// takes plain mode there. What a person gets is Wine's own line editing, the protocol's lines,
// and a terminal left as it was. ASCII only: Wine's console draws each UTF-16 unit alone, so
// the emoji of the names show as two replacement characters each.
#include <gtest/gtest.h>

#include <string>

#include "chat_under_test.h"
#include "file_bytes.h"
#include "server_under_test.h"
#include "tcp_client.h"
#include "tmux_pane.h"

namespace {

// The next line that `client` receives containing `part`, without its line feed.
std::string nextLineWith(TcpClient& client, const std::string& part) {
  std::string line;
  for (int i = 0; i < 20; ++i) {
    if (Status s = client.readLine(line, chatTimeout()); !s.ok()) return "(" + s.error + ")";
    if (line.find(part) != std::string::npos) return line.substr(0, line.size() - 1);
  }
  return "(no line with \"" + part + "\")";
}

TEST(WineConsole, PlainModeKeepsAHalfTypedLineAndCtrlCLeavesTheTerminalAsItWas) {
  ASSERT_TRUE(chatTarget().underWine) << "a test of quorv-chat.exe under Wine";
  ServerProcess server;
  Status s = server.start();
  ASSERT_TRUE(s.ok()) << s.error;
  TcpClient other;
  s = other.connect(fromSource("127.0.0.1", 50000));
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string otherJoined = nextLineWith(other, " joined QUORV server");  // its own

  TmuxPane pane;
  std::string command;
  for (const std::string& word : chatCommand({"127.0.0.1"})) {
    command.append(" ").append(shellQuote(word));
  }
  // Wine leaves the terminal's Ctrl-C to the kernel, which signals the pane's whole process
  // group: the shell runs on only with a handler of its own (a handler, not an ignored signal,
  // which quorv-chat.exe would inherit), as an interactive shell would.
  const std::string script = "trap : INT; stty -g > before;" + command +
                             "; echo $? > status; stty -g > after; exec sleep 60";
  ASSERT_TRUE(pane.start({"sh", "-c", script}).ok());
  // The protocol's first line, as plain mode prints it (interactive mode would say
  // "connected to").
  s = pane.waitForText("[USERNAME]", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string joined = nextLineWith(other, " joined QUORV server");
  ASSERT_TRUE(joined.starts_with("[SYSTEM]") && joined != otherJoined) << joined;
  const std::string name = joined.substr(8, joined.find(' ') - 8);

  ASSERT_TRUE(pane.type("half typed").ok());
  s = pane.waitForText("half typed", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(other.send("from the other side\n").ok());
  s = pane.waitForText("|from the other side", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  // The console's line still holds what was typed: the rest joins it.
  ASSERT_TRUE(pane.type(" and finished").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  EXPECT_EQ(nextLineWith(other, "|"), name + "|half typed and finished");
  s = pane.waitForText("[SELF]half typed and finished", chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;

  ASSERT_TRUE(pane.keys({"C-c"}).ok());
  const std::string folder = pane.folder() + "/";
  s = pane.waitForScreen(
      [&](const std::vector<std::string>&) { return !readFile(folder + "after").empty(); },
      chatTimeout(), "the shell running on after quorv-chat.exe");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(readFile(folder + "status"), "0\n");
  EXPECT_EQ(readFile(folder + "before"), readFile(folder + "after"));
  EXPECT_FALSE(readFile(folder + "before").empty());
}

}  // namespace
