// quorv-chat keeps its name: it connects from a port of its own, kept in its state folder (a
// folder of the test's own: chat_state.h), and the server's naming does the rest. Plain mode on
// both builds (ChatNamePlain), interactive mode in tmux natively (ChatNameNative).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat_client.h"
#include "chat_state.h"
#include "chat_under_test.h"
#include "file_bytes.h"
#include "hermetic.h"
#include "port_holder.h"
#include "server_under_test.h"
#include "tcp_client.h"
#include "tmux_pane.h"
#include "username.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kConnected = "connected to 127.0.0.1 as ";
const std::string kHeldPort = "23456";
constexpr int kWide = 300;  // columns: a "connected" row with its note on one row

// What quorv-chat says of port 23456 held by another program (on Windows, where a second
// quorv-chat fails at the bind as well, it may be one).
std::string takenNote() {
  return std::string(
             "a different name this time: another program uses port 23456, which your "
             "name comes from") +
         (chatTarget().underWine ? " (another quorv-chat?)" : "") +
         "; if it stays taken, quorv-chat --new-name picks another";
}

// The port that quorv-chat keeps, as its file says ("" when there is none).
std::string keptPort() {
  std::string text = readFile(currentChatState().portFile(chatTarget().underWine));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The name the server gives a connection from this host's 127.0.0.1 and `port`.
std::string nameFrom(const std::string& port) { return genUsername("127.0.0.1:" + port); }

// Keeps `port` in quorv-chat's state file, as an earlier run would have.
void keepPort(const std::string& port) {
  const fs::path file = currentChatState().portFile(chatTarget().underWine);
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(writeFile(file, port + "\n"));
}

// How often `text` occurs in `where`.
size_t count(const std::string& where, const std::string& text) {
  size_t n = 0;
  for (size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + 1)) ++n;
  return n;
}

// A plain-mode run to its end: joins, sends `line`, ends its input; its name.
std::string runOnce(const std::vector<std::string>& args, std::string* err = nullptr) {
  PlainChat chat;
  Status s = chat.start(args);
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(chat.send("hello\n").ok());
  ExitStatus exit;
  s = chat.endInput(exit);
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(exit.exited && exit.code == 0) << exit.describe() << "\n" << chat.describe();
  // The half-close still brings the last echo.
  EXPECT_EQ(chat.process().out().lines().back(), "[SELF]hello") << chat.describe();
  chat.process().err().waitForEnd(chatTimeout());
  if (err != nullptr) *err = chat.process().err().text();
  return chat.name();
}

class ChatNamePlain : public testing::Test {
 protected:
  void SetUp() override {
    Status s = server_.start();
    ASSERT_TRUE(s.ok()) << s.error;
  }
  ServerProcess server_;
};

TEST_F(ChatNamePlain, KeepsItsNameFromRunToRunAndNewNameGivesAnother) {
  std::string err;
  const std::string name = runOnce({"127.0.0.1"}, &err);
  const std::string port = keptPort();
  ASSERT_FALSE(port.empty()) << "no port kept in " << currentChatState().folder();
  EXPECT_EQ(name, nameFrom(port));
  EXPECT_EQ(err, "");  // standard error says nothing of a new name

  // Started again at once, over the TIME_WAIT that its own half-close left.
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(runOnce({"127.0.0.1"}, &err), name) << "run " << run;
    EXPECT_EQ(err, "");
  }

  const std::string renamed = runOnce({"--new-name", "127.0.0.1"});
  const std::string newPort = keptPort();
  EXPECT_NE(newPort, port);
  EXPECT_NE(renamed, name);
  EXPECT_EQ(renamed, nameFrom(newPort));
  EXPECT_EQ(runOnce({"127.0.0.1"}), renamed);
}

TEST_F(ChatNamePlain, TwoOfOneUserBothChatTheSecondUnderAnotherNameSaidOnce) {
  PlainChat first;
  Status s = first.start({"127.0.0.1"});
  ASSERT_TRUE(s.ok()) << s.error;
  PlainChat second;
  s = second.start({"127.0.0.1"});
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(first.name(), nameFrom(keptPort()));
  EXPECT_NE(second.name(), first.name());

  ASSERT_TRUE(first.send("from the first\n").ok());
  s = second.expectLine(first.name() + "|from the first");
  EXPECT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(second.send("from the second\n").ok());
  s = first.expectLine(second.name() + "|from the second");
  EXPECT_TRUE(s.ok()) << s.error;

  ExitStatus exit;
  ASSERT_TRUE(second.endInput(exit).ok());
  ASSERT_TRUE(first.endInput(exit).ok());
  second.process().err().waitForEnd(chatTimeout());
  first.process().err().waitForEnd(chatTimeout());
  // Linux lets both bind and refuses the second's connect; Windows refuses its bind.
  const std::string said = second.process().err().text();
  const std::string why = "quorv-chat: a different name this time: ";
  EXPECT_EQ(count(said, why), 1u) << said;
  EXPECT_TRUE(said.find("another quorv-chat") != std::string::npos) << said;
  EXPECT_EQ(first.process().err().text(), "");
}

TEST_F(ChatNamePlain, APortHeldByAnotherProgramGivesAnotherNameThisTimeAndSaysWhyOnce) {
  keepPort(kHeldPort);
  {
    PortHolder holder(SOCK_STREAM, "::", 23456);
    ASSERT_TRUE(holder.status().ok()) << holder.status().error;
    std::string err;
    const std::string name = runOnce({"127.0.0.1"}, &err);
    EXPECT_NE(name, nameFrom(kHeldPort));
    EXPECT_EQ(err, "quorv-chat: " + takenNote() + "\n");
    EXPECT_EQ(keptPort(), kHeldPort) << "the kept port is for the next time";
  }
  std::string err;
  EXPECT_EQ(runOnce({"127.0.0.1"}, &err), nameFrom(kHeldPort));
  EXPECT_EQ(err, "");
}

// `lo` down in the test's private network while this lives, up again at its end: what is sent
// meanwhile waits in the system, as over a network that has gone for a moment (or a room so
// slow that the echoes are late), and is delivered once it is back, unless a reset threw it away.
class LoopbackDown {
 public:
  LoopbackDown() : status_(runIp({"link", "set", "lo", "down"})) {}
  LoopbackDown(const LoopbackDown&) = delete;
  LoopbackDown& operator=(const LoopbackDown&) = delete;
  ~LoopbackDown() { (void)runIp({"link", "set", "lo", "up"}); }
  const Status& status() const { return status_; }

 private:
  Status status_;
};

// The bytes that the system holds unacknowledged on the connection from local `port` to the
// server (port 8000), from /proc/net/tcp ("local remote st tx_queue:rx_queue ...", in hex);
// -1 when there is no such connection.
long unsentFrom(uint16_t port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string row;
    std::getline(in, row);  // the heading
    while (std::getline(in, row)) {
      std::istringstream fields(row);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const auto portOf = [](const std::string& address) {
        return std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16);
      };
      if (portOf(local) == port && portOf(remote) == 8000 && state == "01") {
        return static_cast<long>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
      }
    }
  }
  return -1;
}

// Interactive mode in tmux (natively: Wine's console gets plain mode).
class ChatNameNative : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(chatTarget().underWine);
    Status s = server_.start();
    ASSERT_TRUE(s.ok()) << s.error;
    s = other_.connect(fromSource("127.0.0.1", 50000));
    ASSERT_TRUE(s.ok()) << s.error;
  }

  // The rows that begin with "connected to", top to bottom.
  static std::vector<std::string> connectedRows(const std::vector<std::string>& screen) {
    std::vector<std::string> rows;
    for (const std::string& row : screen) {
      if (row.starts_with(kConnected)) rows.push_back(row);
    }
    return rows;
  }

  Status waitForConnectedRows(TmuxPane& pane, size_t n) {
    return pane.waitForScreen(
        [n](const std::vector<std::string>& screen) { return connectedRows(screen).size() >= n; },
        chatTimeout(), std::to_string(n) + " \"connected to\" rows");
  }

  // The lines the raw client receives until one equal to `line` (without its line feed).
  Status otherSees(const std::string& line) {
    std::string got;
    for (int i = 0; i < 100; ++i) {
      if (Status s = other_.readLine(got, chatTimeout()); !s.ok()) return s;
      if (got == line + "\n") return Status::success();
    }
    return Status::failure("the other client never got \"" + line + "\"");
  }

  ServerProcess server_;
  TcpClient other_;
};

// A line that the server has not echoed when the person leaves (its echo wait runs out: the
// network went away for a moment) is still delivered: the connection ends in order, not with a
// reset that would throw the line away.
TEST_F(ChatNameNative, QuittingBeforeALineIsEchoedStillDeliversIt) {
  std::string command;
  for (const std::string& word : chatCommand({"--no-color", "127.0.0.1"})) {
    command.append(" ").append(shellQuote(word));
  }
  TmuxPane pane;
  ASSERT_TRUE(
      pane.start({"sh", "-c", command + "; echo \"exited $?\"; exec sleep 60"}, kWide).ok());
  Status s = waitForConnectedRows(pane, 1);
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string name = nameFrom(keptPort());
  s = otherSees("[SYSTEM]" + name + " joined QUORV server");
  ASSERT_TRUE(s.ok()) << s.error;
  {
    LoopbackDown down;
    ASSERT_TRUE(down.status().ok()) << down.status().error;
    ASSERT_TRUE(pane.type("last words").ok());
    ASSERT_TRUE(pane.keys({"Enter"}).ok());
    ASSERT_TRUE(pane.type("/quit").ok());
    ASSERT_TRUE(pane.keys({"Enter"}).ok());
    s = pane.waitForText("exited 0", chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
  }
  s = otherSees(name + "|last words");
  EXPECT_TRUE(s.ok()) << s.error;
  s = otherSees("[SYSTEM]" + name + " left the chat");
  EXPECT_TRUE(s.ok()) << s.error;
}

// /reconnect lets its connection go by the same rule: a line not yet echoed is delivered.
TEST_F(ChatNameNative, ReconnectingBeforeALineIsEchoedStillDeliversIt) {
  TmuxPane pane;
  ASSERT_TRUE(pane.start(chatCommand({"--no-color", "127.0.0.1"}), kWide).ok());
  Status s = waitForConnectedRows(pane, 1);
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string port = keptPort();
  const std::string name = nameFrom(port);
  s = otherSees("[SYSTEM]" + name + " joined QUORV server");
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string line = "before reconnecting";
  {
    LoopbackDown down;
    ASSERT_TRUE(down.status().ok()) << down.status().error;
    ASSERT_TRUE(pane.type(line).ok());
    ASSERT_TRUE(pane.keys({"Enter"}).ok());
    // Until the line has left quorv-chat and waits in the system, unacknowledged.
    const auto end = std::chrono::steady_clock::now() + chatTimeout();
    while (unsentFrom(static_cast<uint16_t>(std::stoul(port))) <
           static_cast<long>(line.size() + 1)) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the line never left quorv-chat";
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(pane.type("/reconnect").ok());
    ASSERT_TRUE(pane.keys({"Enter"}).ok());
    s = pane.waitForScreen(
        [](const std::vector<std::string>& screen) {
          for (const std::string& row : screen) {
            if (row == "reconnecting") return true;
          }
          return false;
        },
        chatTimeout(), "the row \"reconnecting\"");
    ASSERT_TRUE(s.ok()) << s.error;
  }
  s = otherSees(name + "|" + line);
  EXPECT_TRUE(s.ok()) << s.error;
  s = otherSees("[SYSTEM]" + name + " left the chat");
  EXPECT_TRUE(s.ok()) << s.error;
  s = waitForConnectedRows(pane, 2);
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST_F(ChatNameNative, QuittingAndStartingAgainAtOnceKeepsTheName) {
  // Two runs one straight after the other, in one shell; the first line goes out with /quit.
  std::string command;
  for (const std::string& word : chatCommand({"--no-color", "127.0.0.1"})) {
    command.append(" ").append(shellQuote(word));
  }
  TmuxPane pane;
  ASSERT_TRUE(pane.start({"sh", "-c", command + ";" + command + "; exec sleep 60"}, kWide).ok());
  Status s = waitForConnectedRows(pane, 1);
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string port = keptPort();
  const std::string name = nameFrom(port);
  EXPECT_EQ(connectedRows(pane.screen()).at(0),
            kConnected + name +
                " (a new name: quorv-chat keeps its port, so your name stays while this "
                "computer's address does)");
  s = otherSees("[SYSTEM]" + name + " joined QUORV server");
  ASSERT_TRUE(s.ok()) << s.error;

  // Typed and left at once: the echo is back at once here, and quorv-chat leaves with a reset
  // (a line whose echo is late: QuittingBeforeALineIsEchoedStillDeliversIt).
  ASSERT_TRUE(pane.type("last words").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  ASSERT_TRUE(pane.type("/quit").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  s = otherSees(name + "|last words");
  EXPECT_TRUE(s.ok()) << s.error;
  s = otherSees("[SYSTEM]" + name + " left the chat");
  EXPECT_TRUE(s.ok()) << s.error;
  s = otherSees("[SYSTEM]" + name + " joined QUORV server");
  EXPECT_TRUE(s.ok()) << s.error;
  s = waitForConnectedRows(pane, 2);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(connectedRows(pane.screen()).at(1), kConnected + name);
  EXPECT_EQ(keptPort(), port);
  // It left with a reset, so that no TIME_WAIT held its port.
  s = server_.waitForConsoleLine(
      "[DEBUG] Client read error (" + name + "): Connection reset by peer", chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
}

// Said on the first "connected" line, not again on reconnecting while the port stays taken;
// the name of the user's own comes back with the port.
TEST_F(ChatNameNative, APortHeldByAnotherProgramIsSaidOnceOnTheConnectedLine) {
  keepPort(kHeldPort);
  auto holder = std::make_unique<PortHolder>(SOCK_STREAM, "::", 23456);
  ASSERT_TRUE(holder->status().ok()) << holder->status().error;
  TmuxPane pane;
  ASSERT_TRUE(pane.start(chatCommand({"--no-color", "127.0.0.1"}), kWide).ok());
  Status s = waitForConnectedRows(pane, 1);
  ASSERT_TRUE(s.ok()) << s.error;
  const std::string row = connectedRows(pane.screen()).at(0);
  EXPECT_TRUE(row.starts_with(kConnected) && row.ends_with(" (" + takenNote() + ")")) << row;
  EXPECT_EQ(row.find(nameFrom(kHeldPort)), std::string::npos) << row;

  std::vector<std::unique_ptr<ServerProcess>> restarted;
  ServerProcess* running = &server_;
  for (size_t rows = 2; rows <= 3; ++rows) {
    if (rows == 3) holder.reset();
    // Killed by its pid alone: stop() would also end the orphans, tmux's server among them.
    running->process().kill();
    restarted.push_back(std::make_unique<ServerProcess>());
    running = restarted.back().get();
    s = running->start();
    ASSERT_TRUE(s.ok()) << s.error;
    s = waitForConnectedRows(pane, rows);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  const std::vector<std::string> rows = connectedRows(pane.screen());
  EXPECT_EQ(rows.at(1).find(" ("), std::string::npos) << rows.at(1);
  EXPECT_EQ(rows.at(2), kConnected + nameFrom(kHeldPort));
}

TEST_F(ChatNameNative, WithoutXdgStateHomeThePortIsKeptUnderHome) {
  const std::string home = currentChatState().folder() + "/home";
  const char* oldHome = std::getenv("HOME");
  const std::string keptHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_STATE_HOME");  // the state folder puts it back
  const std::string name = runOnce({"127.0.0.1"});
  setenv("HOME", keptHome.c_str(), 1);
  std::string port = readFile(home + "/.local/state/quorv/chat-source-port");
  ASSERT_FALSE(port.empty());
  port.pop_back();
  EXPECT_EQ(name, nameFrom(port));
  EXPECT_EQ(fs::status(home + "/.local/state/quorv").permissions() & fs::perms::all,
            fs::perms::owner_all);
}

}  // namespace
