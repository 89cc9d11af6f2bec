// Interactive mode as a person uses it: quorv-chat in a tmux pane, keys sent, the screen read
// back, while a raw TCP client talks in the same room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "chat_under_test.h"
#include "file_bytes.h"
#include "port_holder.h"
#include "server_under_test.h"
#include "tcp_client.h"
#include "tmux_pane.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kConnected = "connected to 127.0.0.1 as ";
constexpr const char* kOtherName = "🧬δ_6178";  // the raw client's name, see tests/server/e2e

// The names in the "connected to" rows of `screen`, top to bottom (without what a row may say
// about the name after it).
std::vector<std::string> connectedNames(const std::vector<std::string>& screen) {
  std::vector<std::string> names;
  const size_t start = std::string(kConnected).size();
  for (const std::string& row : screen) {
    if (row.starts_with(kConnected))
      names.push_back(row.substr(start, row.find(' ', start) - start));
  }
  return names;
}

class ChatInteractive : public testing::Test {
 protected:
  void SetUp() override {
    Status s = server_.start();
    ASSERT_TRUE(s.ok()) << s.error;
    s = other_.connect(fromSource("127.0.0.1", 50000));
    ASSERT_TRUE(s.ok()) << s.error;
  }

  // quorv-chat in the pane, joined; name_ from its "connected to" row.
  void startChat() {
    Status s = pane_.start(chatCommand({"--no-color", "127.0.0.1"}));
    ASSERT_TRUE(s.ok()) << s.error;
    s = pane_.waitForInputRow(">", chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    s = pane_.waitForText(kConnected, chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    name_ = connectedNames(pane_.screen()).at(0);
  }

  // The next chat line that `client` receives, without its line feed.
  static std::string nextChatLine(TcpClient& client) {
    std::string line;
    for (int i = 0; i < 200; ++i) {
      if (Status s = client.readLine(line, chatTimeout()); !s.ok()) return "(" + s.error + ")";
      if (line.find('|') != std::string::npos) return line.substr(0, line.size() - 1);
    }
    return "(no chat line)";
  }

  ServerProcess server_;
  TcpClient other_;
  TmuxPane pane_;
  std::string name_;
};

TEST_F(ChatInteractive, AHalfTypedLineSurvivesIncomingMessages) {
  ASSERT_NO_FATAL_FAILURE(startChat());
  ASSERT_TRUE(pane_.type("half typed").ok());
  ASSERT_TRUE(pane_.keys({"Left", "Left"}).ok());
  Status s = pane_.waitForInputRow("> half typed", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;

  std::string burst;
  for (int i = 1; i <= 40; ++i) burst += "message " + std::to_string(i) + "\n";
  ASSERT_TRUE(other_.send(burst).ok());
  s = pane_.waitForText(std::string(kOtherName) + ": message 40", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  // Still at the bottom, once, whole, the cursor where it was.
  s = pane_.waitForInputRow("> half typed", chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  const std::vector<std::string> screen = pane_.screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "> half typed"), 1) << pane_.describe();
  EXPECT_EQ(pane_.display("#{cursor_x}"), "10") << pane_.describe();

  ASSERT_TRUE(pane_.type("!").ok());  // after "half typ"
  ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  EXPECT_EQ(nextChatLine(other_), name_ + "|half typ!ed");
  s = pane_.waitForInputRow(">", chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST_F(ChatInteractive, ALineWithEmojiEditsByColumns) {
  ASSERT_NO_FATAL_FAILURE(startChat());
  struct Step {
    std::vector<std::string> keys;  // tmux key names; empty: type `text`
    std::string text;
    std::string row;  // the input row afterwards
    int cursor;       // its cursor column
  };
  const Step steps[] = {
      {{}, "a🧬b", "> a🧬b", 6},  // the emoji takes two columns
      {{"Left"}, "", "> a🧬b", 5},
      {{"BSpace"}, "", "> ab", 3},  // the whole emoji goes, not a byte of it
      {{}, "δ🛸", "> aδ🛸b", 6},
      {{"Home"}, "", "> aδ🛸b", 2},
      {{"End"}, "", "> aδ🛸b", 7},
      {{"C-w"}, "", ">", 2},
      // A skin tone joins its emoji; a combining accent takes no column.
      {{}, "x 👍🏽 e\u0301", "> x 👍🏽 e\u0301", 8},
  };
  for (const Step& step : steps) {
    Status s = step.keys.empty() ? pane_.type(step.text) : pane_.keys(step.keys);
    ASSERT_TRUE(s.ok()) << s.error;
    s = pane_.waitForScreen(
        [&](const std::vector<std::string>& screen) {
          return lastRow(screen) == step.row &&
                 pane_.display("#{cursor_x}") == std::to_string(step.cursor);
        },
        chatTimeout(), "\"" + step.row + "\" with the cursor at " + std::to_string(step.cursor));
    ASSERT_TRUE(s.ok()) << s.error;
  }
  ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  EXPECT_EQ(nextChatLine(other_), name_ + "|x 👍🏽 e\u0301");
}

TEST_F(ChatInteractive, EscapeSequencesFromOthersNeverReachTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(startChat());
  const std::string title = pane_.display("#{pane_title}");
  // Set the window title, clear the screen, paint red, ring, and a C1 control (CSI as 0x9B).
  ASSERT_TRUE(other_
                  .send("\x1b]2;pwned\x07 title\n"
                        "\x1b[2J\x1b[H cleared\n"
                        "\x1b[31m red \xc2\x9b"
                        "31m\n"
                        "last\n")
                  .ok());
  Status s = pane_.waitForText(std::string(kOtherName) + ": last", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  const std::vector<std::string> screen = pane_.screen();
  // Nothing was cleared; the sequences show as text.
  EXPECT_EQ(connectedNames(screen).size(), 1u) << pane_.describe();
  for (const char* visible : {"]2;pwned", "[2J", "[31m red"}) {
    EXPECT_TRUE(
        std::any_of(screen.begin(), screen.end(),
                    [&](const std::string& row) { return row.find(visible) != std::string::npos; }))
        << visible << "\n"
        << pane_.describe();
  }
  EXPECT_EQ(pane_.display("#{pane_title}"), title);
  // No color reached the screen either.
  RunResult r = runProgram({"tmux", "-S", pane_.folder() + "/sock", "capture-pane", "-p", "-e"});
  EXPECT_EQ(r.out.find("\x1b[31m"), std::string::npos) << r.out;
}

TEST_F(ChatInteractive, CommandsAndLinesThatAreNotSent) {
  ASSERT_NO_FATAL_FAILURE(startChat());
  struct Step {
    std::string typed;
    std::string shown;  // a row that shows up afterwards
  };
  const Step steps[] = {
      {"/help", "/reconnect   connect to the server again"},
      {"/nope", "unknown command /nope"},
      // Over the server's limit: refused here, and kept for editing.
      {std::string(65537, 'x'), "not sent: the line is longer than the server's limit"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(pane_.type(step.typed).ok());
    ASSERT_TRUE(pane_.keys({"Enter"}).ok());
    Status s = pane_.waitForText(step.shown, chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
  }
  Status s = pane_.waitForInputRow("> " + std::string(77, 'x'), chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(pane_.keys({"C-u"}).ok());

  // A slash of its own is written twice.
  ASSERT_TRUE(pane_.type("//shrug").ok());
  ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  EXPECT_EQ(nextChatLine(other_), name_ + "|/shrug");  // nothing of the long line before it

  ASSERT_TRUE(pane_.type("/reconnect").ok());
  ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  s = pane_.waitForScreen(
      [](const std::vector<std::string>& screen) { return connectedNames(screen).size() == 2; },
      chatTimeout(), "a second \"connected to\" row");
  ASSERT_TRUE(s.ok()) << s.error;
}

// Each way out ends with 0 (SIGTERM by the signal) and leaves the terminal as it found it.
TEST_F(ChatInteractive, EveryWayOutRestoresTheTerminal) {
  struct Way {
    const char* name;
    std::vector<std::string> keys;  // sent once connected; empty: SIGTERM instead
    const char* status;             // what the shell saw
  };
  const Way ways[] = {
      {"Ctrl-C", {"C-c"}, "0"},
      {"Ctrl-D", {"C-d"}, "0"},
      {"/quit", {"/quit", "Enter"}, "0"},
      {"SIGTERM", {}, "143"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    TmuxPane pane;
    std::string command;
    for (const std::string& word : chatCommand({"--no-color", "127.0.0.1"})) {
      command.append(" ").append(shellQuote(word));
    }
    const std::string script =
        "stty -g > before;" + command + "; echo $? > status; stty -g > after; exec sleep 60";
    ASSERT_TRUE(pane.start({"sh", "-c", script}).ok());
    Status s = pane.waitForText(kConnected, chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    s = pane.waitForInputRow(">", chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    if (!way.keys.empty()) {
      ASSERT_TRUE(pane.keys(way.keys).ok());
    } else {
      // The shell's one child is quorv-chat (or Wine's loader of it).
      const std::string shell = pane.display("#{pane_pid}");
      std::istringstream children(readFile("/proc/" + shell + "/task/" + shell + "/children"));
      pid_t pid = 0;
      ASSERT_TRUE(children >> pid) << "no child of the pane's shell";
      ASSERT_EQ(kill(pid, SIGTERM), 0);
    }
    const std::string folder = pane.folder() + "/";
    s = pane.waitForScreen(
        [&](const std::vector<std::string>&) { return !readFile(folder + "after").empty(); },
        chatTimeout(), "the shell running on after quorv-chat");
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(readFile(folder + "status"), std::string(way.status) + "\n");
    EXPECT_EQ(readFile(folder + "before"), readFile(folder + "after"));
    EXPECT_FALSE(readFile(folder + "before").empty());
  }
}

// Once with the address given, once found by discovery (asked again on reconnecting).
TEST_F(ChatInteractive, ReconnectsAfterTheServerRestartsKeepingTheTypedLine) {
  other_.closeReset();
  std::vector<std::unique_ptr<ServerProcess>> restarted;
  ServerProcess* running = &server_;
  uint16_t listenerPort = 50001;
  for (const bool discovered : {false, true}) {
    SCOPED_TRACE(discovered ? "found by discovery" : "address given");
    TmuxPane pane;
    std::vector<std::string> args = {"--no-color"};
    if (!discovered) args.push_back("127.0.0.1");
    ASSERT_TRUE(pane.start(chatCommand(args)).ok());
    Status s = pane.waitForText(kConnected, chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_TRUE(pane.type("keep me").ok());
    s = pane.waitForInputRow("> keep me", chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
    // Killed by its pid alone: stop() would also end the orphans, tmux's server among them.
    running->process().kill();
    s = pane.waitForText("connection to 127.0.0.1 lost", chatTimeout());
    ASSERT_TRUE(s.ok()) << s.error;

    restarted.push_back(std::make_unique<ServerProcess>());
    running = restarted.back().get();
    s = running->start();
    ASSERT_TRUE(s.ok()) << s.error;
    TcpClient listener;
    s = listener.connect(fromSource("127.0.0.1", listenerPort++));
    ASSERT_TRUE(s.ok()) << s.error;
    // Back-off: the first try comes a second after the loss.
    s = pane.waitForScreen(
        [](const std::vector<std::string>& screen) { return connectedNames(screen).size() == 2; },
        chatTimeout(), "a second \"connected to\" row");
    ASSERT_TRUE(s.ok()) << s.error;
    // Back under the same name: from the same source port, over the TIME_WAIT that the killed
    // server's side keeps.
    const std::vector<std::string> names = connectedNames(pane.screen());
    EXPECT_EQ(names.at(1), names.at(0));
    s = pane.waitForInputRow("> keep me", chatTimeout());
    EXPECT_TRUE(s.ok()) << s.error;

    ASSERT_TRUE(pane.keys({"Enter"}).ok());
    EXPECT_EQ(nextChatLine(listener), names.at(1) + "|keep me");
  }
}

// The name lookup of a reconnect never holds up the keys: the resolver here takes every query
// and never answers (a DNS server gone silent), so getaddrinfo waits its full 30 s.
TEST_F(ChatInteractive, ASilentResolverHoldsUpNoKey) {
  other_.closeReset();
  // This test's own files over /etc/hosts and /etc/resolv.conf (the mount namespace is the
  // test's): the name resolves from hosts at first, then only through the silent server.
  char folder[] = "/tmp/quorv-chat-resolver-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The mounts end with the test's namespace; the folder is the host's.
  struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removed{folder};
  const std::string hosts = std::string(folder) + "/hosts";
  const std::string resolv = std::string(folder) + "/resolv.conf";
  std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 quorvhost\n";
  std::ofstream(resolv) << "nameserver 127.0.0.2\noptions timeout:30 attempts:1\n";
  ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
  PortHolder silentDns(SOCK_DGRAM, "127.0.0.2", 53);
  ASSERT_TRUE(silentDns.status().ok()) << silentDns.status().error;

  TmuxPane pane;
  std::string command;
  for (const std::string& word : chatCommand({"--no-color", "quorvhost"})) {
    command.append(" ").append(shellQuote(word));
  }
  ASSERT_TRUE(pane.start({"sh", "-c", command + "; echo $? > status; exec sleep 60"}, 120).ok());
  Status s = pane.waitForText(kConnected, chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;

  std::ofstream(hosts, std::ios::trunc) << "127.0.0.1 localhost\n";  // the same file, rewritten
  ASSERT_TRUE(pane.type("/reconnect").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  s = pane.waitForText("reconnecting", chatTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  // Typing while the lookup waits.
  ASSERT_TRUE(pane.type("still typing").ok());
  s = pane.waitForInputRow("> still typing", 2s);
  EXPECT_TRUE(s.ok()) << s.error;
  // The attempt gives up at its own time, not the resolver's.
  s = pane.waitForText(
      "cannot connect to quorvhost (TCP port 8000): cannot look the name up: no answer within "
      "3 s; next try in 1 s",
      chatTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  // Ctrl-C, waiting or looking up again: out at once.
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(pane.keys({"C-c"}).ok());
  const std::string status = pane.folder() + "/status";
  s = pane.waitForScreen([&](const std::vector<std::string>&) { return !readFile(status).empty(); },
                         chatTimeout(), "quorv-chat ended");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
  EXPECT_EQ(readFile(status), "0\n");
}

}  // namespace
