// Discovery from the client's side: servers on other hosts (network namespaces over veth
// pairs) found by broadcast, the answer port taken, and nobody answering.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "chat_client.h"
#include "chat_under_test.h"
#include "child_process.h"
#include "other_host.h"
#include "port_holder.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

// A server on another host, started there and waited for.
class RemoteServer {
 public:
  Status start(const OtherHost& host) {
    if (remoteServerPath().empty())
      return Status::failure("no native server: give --remote-server");
    if (Status s = process_.start(host.command({remoteServerPath()})); !s.ok()) return s;
    if (process_.out().waitForLine([](const std::string& l) { return l == kBanner; },
                                   startupTimeout())) {
      return Status::success();
    }
    return Status::failure("no banner from the remote server: " + process_.err().text());
  }

 private:
  ChildProcess process_;
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Only broadcasts reach the other hosts: nothing else in this namespace knows them.
TEST(ChatDiscovery, FindsAServerOnAnotherHostByBroadcastAndJoinsIt) {
  OtherHost host;
  Status s = host.create("qc1", "10.77.1.1/24", "10.77.1.2/24");
  ASSERT_TRUE(s.ok()) << s.error;
  RemoteServer server;
  s = server.start(host);
  ASSERT_TRUE(s.ok()) << s.error;

  PlainChat chat;
  s = chat.start({});  // no address: discovery
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(chat.send("found you\n").ok());
  s = chat.expectLine("[SELF]found you");
  EXPECT_TRUE(s.ok()) << s.error;
}

TEST(ChatDiscovery, ListsEveryServerThatAnswers) {
  // Two hosts behind two interfaces: 255.255.255.255 leaves by one of them only, so each is
  // reached through its interface's own broadcast address. The second host has no private
  // address: its server answers "127.0.0.1", which stands for the host it came from.
  OtherHost first;
  OtherHost second;
  Status s = first.create("qc1", "10.77.1.1/24", "10.77.1.2/24");
  ASSERT_TRUE(s.ok()) << s.error;
  s = second.create("qc2", "198.51.100.1/24", "198.51.100.2/24");
  ASSERT_TRUE(s.ok()) << s.error;
  RemoteServer one;
  RemoteServer two;
  ASSERT_TRUE((s = one.start(first)).ok()) << s.error;
  ASSERT_TRUE((s = two.start(second)).ok()) << s.error;

  RunResult r = runProgram(chatCommand({"--discover", "--wait", "2"}), chatTimeout());
  ASSERT_TRUE(r.status.ok()) << r.status.error;
  EXPECT_TRUE(r.exit.exited && r.exit.code == 0) << r.exit.describe() << " " << r.err;
  std::vector<std::string> found = lines(r.out);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"10.77.1.2", "198.51.100.2"})) << r.out << r.err;
}

TEST(ChatDiscovery, TheAnswerPortTakenIsSaidPlainly) {
  PortHolder holder(SOCK_DGRAM, "0.0.0.0", 9001);
  ASSERT_TRUE(holder.status().ok()) << holder.status().error;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--discover"}, std::vector<std::string>{"--plain"}}) {
    RunResult r = runProgram(chatCommand(args), chatTimeout());
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.exit.exited && r.exit.code == 1) << r.exit.describe();
    EXPECT_EQ(r.err,
              "quorv-chat: cannot look for servers: UDP port 9001, where their answers arrive, is "
              "taken on this host (another quorv-chat looking at the same time?); give the "
              "server's address instead: quorv-chat 192.168.1.20, or try again in a moment\n");
  }
}

TEST(ChatDiscovery, NobodyAnsweringEndsWithOneAfterTheWait) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--wait", "1", "--plain"},
        std::vector<std::string>{"--discover", "--wait", "1"}}) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r = runProgram(chatCommand(args), chatTimeout());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.exit.exited && r.exit.code == 1) << r.exit.describe();
    // Only loopback here: the limited broadcast and loopback are asked.
    EXPECT_EQ(r.err,
              "quorv-chat: no server answered on UDP port 9000 within 1 s (asked "
              "255.255.255.255, 127.0.0.1); give its address: quorv-chat 192.168.1.20 (the "
              "server's host name or address), or wait longer: quorv-chat --wait 10\n");
    EXPECT_GE(took, 1s);
    // The wait plus a little; under Wine, plus Wine's start.
    EXPECT_LT(took, chatTarget().underWine ? 20s : 3s);
  }
}

TEST(ChatCommandLine, ExitStatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* output;  // on standard output (0) or standard error (otherwise)
  };
  const Case cases[] = {
      {{"--version"}, 0, "quorv-chat "},
      {{"--help"}, 0, "usage: quorv-chat [options] [SERVER]"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"--wait", "soon"}, 2, "--wait takes seconds"},
  };
  for (const Case& c : cases) {
    RunResult r = runProgram(chatCommand(c.args), chatTimeout());
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.exit.exited && r.exit.code == c.code) << c.args[0] << ": " << r.exit.describe();
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.output), std::string::npos)
        << c.args[0] << ": " << r.out << r.err;
  }
}

// The failure messages word for word, as this build prints them (natively, and quorv-chat.exe
// under Wine): the same words on both but for the system's own in the middle, which hold no
// second "host: port" of their own.
TEST(ChatCommandLine, FailureMessagesWordForWord) {
  const std::string check =
      "; check that the server runs there and that a firewall lets port "
      "8000 in, or run quorv-chat without an address to find it\n";
  const struct {
    std::vector<std::string> args;
    std::string regex;  // the whole of standard error
  } cases[] = {
      {{"--plain", "127.0.0.1"},
       "quorv-chat: cannot connect to 127\\.0\\.0\\.1 \\(TCP port 8000\\): [^:;]+" + check},
      {{"--plain", "no-such-host.invalid"},
       "quorv-chat: cannot connect to no-such-host\\.invalid \\(TCP port 8000\\): cannot look "
       "the name up: [^:;]+" +
           check},
  };
  for (const auto& c : cases) {
    RunResult r = runProgram(chatCommand(c.args), chatTimeout());
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.exit.exited && r.exit.code == 1) << c.args[1] << ": " << r.exit.describe();
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.regex))) << r.err;
  }
}

}  // namespace
