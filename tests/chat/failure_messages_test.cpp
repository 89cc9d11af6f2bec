// Every failure message of quorv-chat, word for word, on both builds: the Linux and Windows
// texts can't drift apart, only the system's own words in the middle differ.
#include "failure_messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback.h"
#include "socket.h"
#include "system_error.h"
#include "wire/connect_attempt.h"
#include "wire/waitable_probe.h"

namespace {

using namespace std::chrono_literals;

TEST(ChatFailureMessages, WordForWord) {
  const struct {
    std::string message;
    std::string expected;
  } cases[] = {
      {connectFailedMessage("192.168.1.20", 8000, "Connection refused", false),
       "cannot connect to 192.168.1.20 (TCP port 8000): Connection refused; check that the "
       "server runs there and that a firewall lets port 8000 in, or run quorv-chat without an "
       "address to find it"},
      {connectFailedMessage("10.0.0.5", 8000, "timed out", true),
       "cannot connect to 10.0.0.5 (TCP port 8000): timed out; check that the server runs "
       "there and that a firewall lets port 8000 in"},
      {connectFailedMessage("chat.example", 8000,
                            "cannot look the name up: Name or service not known", false),
       "cannot connect to chat.example (TCP port 8000): cannot look the name up: Name or "
       "service not known; check that the server runs there and that a firewall lets port 8000 "
       "in, or run quorv-chat without an address to find it"},
      {noAnswerMessage({"255.255.255.255", "192.168.1.255", "127.0.0.1"}, 2000ms),
       "no server answered on UDP port 9000 within 2 s (asked 255.255.255.255, 192.168.1.255, "
       "127.0.0.1); give its address: quorv-chat 192.168.1.20 (the server's host name or "
       "address), or wait longer: quorv-chat --wait 10"},
      {noAnswerMessage({"127.0.0.1"}, 500ms),
       "no server answered on UDP port 9000 within 0.5 s (asked 127.0.0.1); give its address: "
       "quorv-chat 192.168.1.20 (the server's host name or address), or wait longer: "
       "quorv-chat --wait 10"},
      {portTakenMessage(),
       "cannot look for servers: UDP port 9001, where their answers arrive, is taken on this "
       "host (another quorv-chat looking at the same time?); give the server's address instead: "
       "quorv-chat 192.168.1.20, or try again in a moment"},
      {cannotDiscoverMessage("socket: Too many open files"),
       "cannot look for servers: socket: Too many open files"},
      {networkStartMessage("WSAStartup: The system is out of memory"),
       "cannot use the network: WSAStartup: The system is out of memory"},
      {plainModeLostMessage("10.0.0.5", "the server closed the connection"),
       "connection to 10.0.0.5 lost: the server closed the connection (plain mode does not "
       "reconnect)"},
      {newNameNote(PortNews::first, ""),
       "a new name: quorv-chat keeps its port, so your name stays while this computer's address "
       "does"},
      {newNameNote(PortNews::asked, ""),
       "a new name, as asked: quorv-chat keeps its port, so your name stays while this "
       "computer's address does"},
      {newNameNote(PortNews::kept, ""), ""},
      {newNameNote(PortNews::first,
                   "cannot write /home/me/.local/state/quorv/chat-source-port: Read-only file "
                   "system"),
       "a new name, for this time only: cannot write "
       "/home/me/.local/state/quorv/chat-source-port: Read-only file system"},
#ifdef _WIN32
      // A second quorv-chat fails at the bind here; the connect fails only over TIME_WAIT.
      {otherNameNote({23456, SourceProblem::taken, "Address already in use"}),
       "a different name this time: another program uses port 23456, which your name comes "
       "from (another quorv-chat?); if it stays taken, quorv-chat --new-name picks another"},
      {otherNameNote({23456, SourceProblem::refused, "Permission denied"}),
       "a different name this time: the system refuses port 23456, which your name comes from "
       "(Windows keeps some ports for itself, and a program may hold one alone); quorv-chat "
       "--new-name picks another"},
      {otherNameNote({23456, SourceProblem::stillInUse, "Address already in use"}),
       "a different name this time: port 23456, which your name comes from, was connected to "
       "this server a moment ago, and Windows holds it a few minutes more (TIME_WAIT)"},
#else
      // A second quorv-chat binds too (SO_REUSEADDR) and fails at the connect.
      {otherNameNote({23456, SourceProblem::taken, "Address already in use"}),
       "a different name this time: another program uses port 23456, which your name comes "
       "from; if it stays taken, quorv-chat --new-name picks another"},
      {otherNameNote({23456, SourceProblem::refused, "Permission denied"}),
       "a different name this time: the system refuses port 23456, which your name comes "
       "from; quorv-chat --new-name picks another"},
      {otherNameNote({23456, SourceProblem::stillInUse, "Cannot assign requested address"}),
       "a different name this time: port 23456, which your name comes from, already has a "
       "connection to this server, open or just closed (another quorv-chat of yours?)"},
#endif
      {otherNameNote({23456, SourceProblem::other, "No buffer space available"}),
       "a different name this time: port 23456, which your name comes from, can't be used: No "
       "buffer space available"},
      {cannotKeepNameMessage("no home folder is known: HOME is not set"),
       "a new name each time, since quorv-chat cannot keep its port: no home folder is known: "
       "HOME is not set"},
      {groupedNumber(65536), "65,536"},
      {groupedNumber(999), "999"},
      {groupedNumber(1000000), "1,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// A refused connection as this build meets it: the system's words alone in the middle, once.
TEST(ChatFailureMessages, ARefusedConnectionSaysSoOnce) {
  ASSERT_TRUE(startNetworking().ok());
  uint16_t port = 0;
  {
    LoopbackPeer closed;
    ASSERT_TRUE(closed.listen().ok());
    port = closed.port();
  }
  ChatConnection connection;
  const Status s = ConnectAttempt("127.0.0.1", port, 5s).wait(connection);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(connectFailedMessage("127.0.0.1", port, s.error, false),
            "cannot connect to 127.0.0.1 (TCP port " + std::to_string(port) +
                "): " + systemErrorText(connectionRefusedError()) +
                "; check that the server runs there and that a firewall lets port " +
                std::to_string(port) + " in, or run quorv-chat without an address to find it");
}

}  // namespace
