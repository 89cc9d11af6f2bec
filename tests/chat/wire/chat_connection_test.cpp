// The sockets' contract with the loops above them, on both builds: the Waitable says when
// receive() has news and rests once receive() said it would block; bytes, the half-close and
// the end arrive in order.
#include "wire/chat_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "loopback.h"
#include "socket.h"
#include "waitable_probe.h"
#include "wire/discovery_socket.h"

namespace {

using namespace std::chrono_literals;

class ChatNet : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(startNetworking().ok()); }
};

// What receive() gives until it would block.
struct Drained {
  std::string bytes;
  bool ended = false;
  bool failed = false;
};

Drained drain(ChatConnection& connection) {
  Drained d;
  char buffer[64];  // small: a burst takes many receives
  for (int i = 0; i < 1000; ++i) {
    const IoResult r = connection.receive(buffer, sizeof buffer);
    if (r.outcome == IoOutcome::done) {
      d.bytes.append(buffer, r.bytes);
      continue;
    }
    d.ended = r.outcome == IoOutcome::ended;
    d.failed = r.outcome == IoOutcome::failed;
    break;
  }
  return d;
}

// Reads through the Waitable until `count` bytes or the end have come.
Drained readThroughWaitable(ChatConnection& connection, size_t count) {
  Drained all;
  for (int round = 0; round < 100 && all.bytes.size() < count && !all.ended && !all.failed;
       ++round) {
    if (!signalled(connection.waitable(), 5s)) break;
    const Drained d = drain(connection);
    all.bytes += d.bytes;
    all.ended = d.ended;
    all.failed = d.failed;
  }
  return all;
}

TEST_F(ChatNet, TheWaitableSignalsNewsAndRestsOnceAllIsRead) {
  LoopbackPeer peer;
  Status s = peer.listen();
  ASSERT_TRUE(s.ok()) << s.error;
  ChatConnection connection;
  s = connection.connect("127.0.0.1", peer.port(), 5s);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(connection.address(), "127.0.0.1");
  s = peer.accept(5s);
  ASSERT_TRUE(s.ok()) << s.error;
  (void)drain(connection);  // what connecting left (on Windows: room to send)
  EXPECT_FALSE(signalled(connection.waitable(), 100ms)) << "news with nothing to read";

  std::string burst;
  for (int i = 0; burst.size() < 20000; ++i) burst += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(peer.send(burst).ok());
  Drained got = readThroughWaitable(connection, burst.size());
  EXPECT_EQ(got.bytes, burst);
  EXPECT_FALSE(got.ended || got.failed);
  EXPECT_FALSE(signalled(connection.waitable(), 100ms)) << "news after everything was read";

  // Our half-close after our last line: the peer reads the line, then the end, and can still
  // answer; its close comes after its last bytes.
  const IoResult sent = connection.send("hello\n");
  ASSERT_EQ(sent.outcome, IoOutcome::done);
  ASSERT_EQ(sent.bytes, 6u);
  ASSERT_TRUE(connection.shutdownSend().ok());
  std::string heard;
  EXPECT_TRUE(peer.receive(heard, 6, 5s).ok());
  EXPECT_EQ(heard, "hello\n");
  EXPECT_TRUE(peer.receive(heard, 7, 5s).is(FailureKind::endOfStream)) << heard;
  ASSERT_TRUE(peer.send("bye\n").ok());
  peer.closeConnection();
  got = readThroughWaitable(connection, SIZE_MAX);
  EXPECT_EQ(got.bytes, "bye\n");
  EXPECT_TRUE(got.ended);
}

// A UDP port of the system's dynamic range that nothing holds now, opened by `socket`.
uint16_t openSomewhere(DiscoverySocket& socket) {
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto port = static_cast<uint16_t>(49152 + random() % 16000);
    bool taken = false;
    if (socket.open(port, taken).ok()) return port;
  }
  return 0;
}

TEST_F(ChatNet, TheDiscoverySocketHearsDatagramsAndSaysWhenItsPortIsTaken) {
  DiscoverySocket listener;
  const uint16_t port = openSomewhere(listener);
  ASSERT_NE(port, 0);
  DiscoverySocket second;
  bool taken = false;
  EXPECT_FALSE(second.open(port, taken).ok());
  EXPECT_TRUE(taken);

  DiscoverySocket asker;
  ASSERT_NE(openSomewhere(asker), 0);
  ASSERT_TRUE(asker.sendTo("127.0.0.1", port, "DISCOVER").ok());
  ASSERT_TRUE(signalled(listener.waitable(), 5s));
  ReceivedDatagram datagram;
  ASSERT_TRUE(listener.receive(datagram));
  EXPECT_EQ(datagram.payload, "DISCOVER");
  EXPECT_EQ(datagram.from, "127.0.0.1");
  EXPECT_FALSE(listener.receive(datagram));
  EXPECT_FALSE(signalled(listener.waitable(), 100ms)) << "news after everything was read";
}

}  // namespace
