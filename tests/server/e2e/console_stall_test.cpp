// A console that stops taking output (a selection in a Windows console window, Ctrl-S in a
// terminal, a pipe nobody reads) holds up only the threads that print on it, never the room:
// the relay prints its reports after it has released the lock. Here the server's standard
// output is a full pipe that nobody reads while one client fills up a client that never reads;
// the fan-out that drops that client then waits to report it, and the other clients chat on.
// Once the console takes output again, the held reports come out and the room hears the leave.
#include <chrono>
#include <set>
#include <string>

#include "chat_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(ChatTest, AConsoleThatStopsTakingOutputHoldsUpOnlyTheClientsItReportsOn) {
  // Fixed source ports give fixed, distinct names.
  TcpClient filler;
  TcpClient first;
  TcpClient second;
  TcpClient stuck;
  std::string fillerName, firstName, secondName, stuckName;
  ASSERT_TRUE(joinChat(filler, fromSource("127.0.0.1", 50120), fillerName));
  ASSERT_TRUE(joinChat(first, fromSource("127.0.0.1", 50121), firstName));
  ASSERT_TRUE(receivesSystemLine(filler, joinText(firstName)));
  ASSERT_TRUE(joinChat(second, fromSource("127.0.0.1", 50122), secondName));
  ASSERT_TRUE(receivesSystemLine(filler, joinText(secondName)));
  ASSERT_TRUE(receivesSystemLine(first, joinText(secondName)));
  // The smallest receive buffer the system allows, so that the stuck client fills up soon.
  TcpClientOptions tiny = fromSource("127.0.0.1", 50123);
  tiny.receiveBuffer = 1;
  ASSERT_TRUE(joinChat(stuck, tiny, stuckName));
  for (TcpClient* c : {&filler, &first, &second}) {
    ASSERT_TRUE(receivesSystemLine(*c, joinText(stuckName)));
  }
  ASSERT_EQ((std::set<std::string>{fillerName, firstName, secondName, stuckName}.size()), 4u)
      << "two clients share a name";
  // Every join is on the console before it stops taking output.
  for (const std::string* name : {&fillerName, &firstName, &secondName, &stuckName}) {
    Status s =
        server.waitForConsoleLine("[SYSTEM]" + *name + " joined QUORV server", replyTimeout());
    ASSERT_TRUE(s.ok()) << s.error;
  }

  ASSERT_TRUE(server.out().pause()) << "the console reader did not pause";
  Status s = server.out().fillPipe();
  ASSERT_TRUE(s.ok()) << s.error;

  // The filler sends one line at a time until a fan-out runs into the stuck client's full
  // buffers: that fan-out takes the write limit, drops the stuck client, and its report then
  // waits for the console, holding up the filler's handler, so its echoes stop.
  const auto echoTimeout = kWriteLimit + replyTimeout();
  const size_t lineSize = 60000;
  const int maxLines = 400;  // far more than loopback's buffers hold
  bool stalled = false;
  int sent = 0;
  for (; sent < maxLines && !stalled; ++sent) {
    const std::string text = numberedText(sent, lineSize);
    s = filler.send(text + "\n", echoTimeout);
    ASSERT_TRUE(s.ok()) << "line " << sent << ": " << s.error;
    const auto start = Clock::now();
    std::string line;
    if (!filler.readLine(line, echoTimeout).ok()) {
      stalled = true;
      break;
    }
    ASSERT_EQ(line, "[SELF]" + text + "\n") << "line " << sent;
    // The echo that came only after the stuck client's write ran out of time.
    stalled = Clock::now() - start > kWriteLimit - std::chrono::seconds(1);
    ASSERT_TRUE(receives(first, fillerName + "|" + text + "\n"));
    ASSERT_TRUE(receives(second, fillerName + "|" + text + "\n"));
  }
  ASSERT_TRUE(stalled) << "no fan-out ran into the stuck client after " << sent << " lines";

  // The others chat on. Lines of the filler still on their way to them are passed over.
  const auto receivesPastFiller = [&](TcpClient& c, const std::string& expected) {
    std::string line;
    for (int skipped = 0; skipped < maxLines; ++skipped) {
      if (Status r = c.readLine(line, echoTimeout); !r.ok()) {
        return testing::AssertionFailure() << "expected " << quoteBytes(expected) << ", but "
                                           << r.error << " (the room froze with the console)";
      }
      if (line.rfind(fillerName + "|", 0) != 0) break;
    }
    if (line == expected) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "expected " << quoteBytes(expected) << "\n     got " << quoteBytes(line);
  };
  for (int i = 0; i < 3; ++i) {
    const std::string a = "first " + std::to_string(i);
    const std::string b = "second " + std::to_string(i);
    ASSERT_TRUE(first.send(a + "\n").ok());
    ASSERT_TRUE(receivesPastFiller(first, "[SELF]" + a + "\n"));
    ASSERT_TRUE(receivesPastFiller(second, firstName + "|" + a + "\n"));
    ASSERT_TRUE(second.send(b + "\n").ok());
    ASSERT_TRUE(receivesPastFiller(second, "[SELF]" + b + "\n"));
    ASSERT_TRUE(receivesPastFiller(first, secondName + "|" + b + "\n"));
  }
  // The stuck client was dropped: behind what is buffered for it comes the end of its stream.
  s = stuck.readUntilClosed(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;

  // The console takes output again: the held reports come out, and the stuck client's handler,
  // held by its own report, relays its leave.
  server.out().resume();
  for (const std::string& line :
       {"[DEBUG] Error broadcasting to " + stuckName + ": write timed out",
        "[DEBUG] Client read error (" + stuckName + "): connection closed by the server",
        "[SYSTEM]" + stuckName + " left the chat"}) {
    s = server.waitForConsoleLine(line, echoTimeout);
    EXPECT_TRUE(s.ok()) << s.error;
  }
  EXPECT_TRUE(receivesPastFiller(first, leaveText(stuckName)));
  EXPECT_TRUE(receivesPastFiller(second, leaveText(stuckName)));
}

}  // namespace
