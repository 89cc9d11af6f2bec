// Writes against a deadline, over real loopback connections with small buffers: the whole line
// goes out while the peer reads; a peer that stops reading fails the write as timed out at the
// deadline; and once the deadline has passed, what the socket takes at once still goes out while
// the rest fails without waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback_pair.h"
#include "net.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class WriteDeadline : public testing::Test {
 protected:
  // Small buffers fill with little data; with the peer reading they would only slow it down.
  testing::AssertionResult connect(int bufferBytes) {
    Status s = netStartup();
    if (s.ok()) s = connectPair(pair, bufferBytes);
    if (!s.ok()) return testing::AssertionFailure() << s.error;
    return testing::AssertionSuccess();
  }

  LoopbackPair pair;
};

// Far more than the buffers of both sides hold, even at their defaults.
std::string bigLine() {
  std::string line(8 << 20, '\0');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 23);
  return line;
}

TEST_F(WriteDeadline, LineGoesOutWholeWhileThePeerReads) {
  ASSERT_TRUE(connect(0));
  const std::string line = bigLine();
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    while (received.size() < line.size()) {
      const ReadResult r = readSome(pair.client, buffer, sizeof buffer);
      if (!r.status.ok()) return;
      received.append(buffer, r.bytes);
    }
  });
  const Status s = writeAll(pair.server, line, steady_clock::now() + std::chrono::seconds(60));
  if (!s.ok()) shutdownConnection(pair.server);  // wakes the reader
  reader.join();
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(received.size(), line.size());
  EXPECT_TRUE(received == line) << "the bytes arrived changed";
}

TEST_F(WriteDeadline, PeerThatStopsReadingFailsTheWriteAtTheDeadline) {
  ASSERT_TRUE(connect(4096));
  const std::string line = bigLine();
  const milliseconds allowed{300};
  const auto start = steady_clock::now();
  const Status s = writeAll(pair.server, line, start + allowed);
  const auto took = steady_clock::now() - start;
  EXPECT_TRUE(s.is(FailureKind::timedOut)) << s.error;
  EXPECT_EQ(s.error, "write timed out");
  // The time allowed is used (a timer may fire a little early), and then the write gives up.
  EXPECT_GE(took, allowed - milliseconds(50));
  EXPECT_LT(took, allowed + std::chrono::seconds(10));
}

TEST_F(WriteDeadline, PastDeadlineSendsWhatFitsAtOnceAndFailsTheRestWithoutWaiting) {
  ASSERT_TRUE(connect(4096));
  const auto past = steady_clock::now() - std::chrono::seconds(1);
  Status s = writeAll(pair.server, "fits\n", past);
  ASSERT_TRUE(s.ok()) << s.error;
  LineReader reader;
  std::string line;
  s = receiveLine(pair.client, reader, line, steady_clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(line, "fits\n");

  // Lines that fit go out whole; the first that does not fails, and nothing waits for room.
  const std::string chunk(1024, 'y');
  const auto start = steady_clock::now();
  int sent = 0;
  while (sent < 100000 && (s = writeAll(pair.server, chunk, past)).ok()) ++sent;
  EXPECT_TRUE(s.is(FailureKind::timedOut)) << s.error;
  EXPECT_GT(sent, 0);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
