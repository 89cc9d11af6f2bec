// No single client can end the server: whatever escapes a client handler's work (here
// std::bad_alloc, as when memory runs out while a long line comes in) is reported on the
// console, and that client still leaves as after any other end of its reading (removed, its
// leave announced, its connection closed) while the room goes on. The handlers serve real
// loopback connections, as in the server.
#include "client_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "allocation_fault.h"
#include "loopback_pair.h"
#include "relay.h"

namespace {

// Generous: the Windows build runs under Wine on a busy machine.
Deadline soon() { return std::chrono::steady_clock::now() + std::chrono::seconds(20); }

// A client in the room: its end of the connection, and the handler thread serving the other.
struct Member {
  LoopbackPair pair;
  LineReader reader;
  std::string name;
  std::thread handler;

  // Closing its end ends the handler, if the test has not already.
  ~Member() {
    if (pair.client != kInvalidSocket) closeSocket(std::exchange(pair.client, kInvalidSocket));
    if (handler.joinable()) handler.join();
  }
};

testing::AssertionResult receives(Member& m, const std::string& expected) {
  std::string line;
  if (Status s = receiveLine(m.pair.client, m.reader, line, soon()); !s.ok()) {
    return testing::AssertionFailure() << "expected \"" << expected << "\", but " << s.error;
  }
  if (line != expected) {
    return testing::AssertionFailure() << "expected \"" << expected << "\", got \"" << line << "\"";
  }
  return testing::AssertionSuccess();
}

std::string joinText(const std::string& name) {
  return "[SYSTEM]" + name + " joined QUORV server\n";
}

std::string leaveText(const std::string& name) { return "[SYSTEM]" + name + " left the chat\n"; }

// Connects `m`, starts its handler as the accept loop would, and reads its name and its join.
testing::AssertionResult join(Member& m) {
  if (Status s = connectPair(m.pair); !s.ok()) return testing::AssertionFailure() << s.error;
  auto* conn = new Connection;
  conn->socket = std::exchange(m.pair.server, kInvalidSocket);
  conn->remoteAddr = m.pair.remoteAddr;
  m.handler = std::thread(handleClient, conn);

  std::string line;
  if (Status s = receiveLine(m.pair.client, m.reader, line, soon()); !s.ok()) {
    return testing::AssertionFailure() << "no name: " << s.error;
  }
  const std::string tag = "[USERNAME]";
  if (line.rfind(tag, 0) != 0) return testing::AssertionFailure() << "not a name: " << line;
  m.name = line.substr(tag.size(), line.size() - tag.size() - 1);
  if (auto r = receives(m, joinText(m.name)); !r) return r;
  return receives(m, "\n");
}

TEST(ClientHandler, WhatEscapesItsWorkIsReportedAndTheClientStillLeaves) {
  ASSERT_TRUE(netStartup().ok());
  Member stays;
  Member fails;
  ASSERT_TRUE(join(stays));
  ASSERT_TRUE(join(fails));
  ASSERT_TRUE(receives(stays, joinText(fails.name)));
  ASSERT_TRUE(receives(stays, "\n"));

  // The reader gathers the line in a buffer that doubles as it grows: past 32 KiB it fails.
  const std::string longLine = std::string(40000, 'z') + "\n";
  testing::internal::CaptureStdout();
  failNextAllocation(32 * 1024);
  Status s = writeAll(fails.pair.client, longLine, soon());
  EXPECT_TRUE(s.ok()) << s.error;

  EXPECT_TRUE(receives(stays, leaveText(fails.name)));
  EXPECT_TRUE(receives(stays, "\n"));
  // The failed client's connection ends (with its line unread, the end may be a reset).
  std::string line;
  s = receiveLine(fails.pair.client, fails.reader, line, soon());
  EXPECT_FALSE(s.ok()) << "got \"" << line << "\"";
  EXPECT_FALSE(s.is(FailureKind::timedOut)) << "the connection stayed open";
  fails.handler.join();
  failNextAllocation(0);

  const std::string console = testing::internal::GetCapturedStdout();
  const std::string report = "[DEBUG] Client handler error (" + fails.name + "): std::bad_alloc\n";
  EXPECT_NE(console.find(report), std::string::npos) << console;
  EXPECT_EQ(console.find("[DEBUG] Client read error (" + fails.name + ")"), std::string::npos)
      << console;
  EXPECT_NE(console.find(leaveText(fails.name)), std::string::npos) << console;
  {
    const MutexLock lock(mu);
    EXPECT_EQ(clients.size(), 1u) << "the failed client is still registered";
  }

  // The room goes on.
  s = writeAll(stays.pair.client, "still here\n", soon());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(stays, "[SELF]still here\n"));
}

}  // namespace
