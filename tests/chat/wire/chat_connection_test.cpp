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
#include "source_port.h"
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

// A port that quorv-chat could choose and that is free now. Started at a different place in
// each run, so that suites running beside each other seldom meet.
uint16_t freeSourcePort() {
  const auto start = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() / 1000 % 20000);
  for (uint32_t i = 0; i < 2000; ++i) {
    const auto port = static_cast<uint16_t>(10000 + (start + i * 7) % 20000);
    if (isSourcePortChoice(port) && sourcePortFree(port)) return port;
  }
  return 0;
}

// Whether `connection` fell back because another program took its source port: one of the
// suites beside this one on the machine's shared loopback, between the probe and the connect.
bool takenMeanwhile(const ChatConnection& connection) {
  return connection.source().problem == SourceProblem::taken;
}

// Runs `scenario` (true: done; false: it met its port taken meanwhile) with a port that is free
// now, and again with another while it meets one taken, a few times at most.
template <typename Scenario>
void withFreeSourcePort(Scenario scenario) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const uint16_t source = freeSourcePort();
    ASSERT_NE(source, 0);
    if (scenario(source)) return;
  }
  FAIL() << "every source port tried was taken by another program meanwhile";
}

// Connects to `peer` from `sourcePort` and accepts there: the port the peer sees.
uint16_t connectFrom(ChatConnection& connection, LoopbackPeer& peer, uint16_t sourcePort) {
  Status s = connection.connect("127.0.0.1", peer.port(), 5s, sourcePort);
  EXPECT_TRUE(s.ok()) << s.error;
  s = peer.accept(5s);
  EXPECT_TRUE(s.ok()) << s.error;
  uint16_t seen = 0;
  s = peer.remotePort(seen);
  EXPECT_TRUE(s.ok()) << s.error;
  return seen;
}

TEST_F(ChatNet, ComesFromTheSourcePortAgainAtOnceAfterAReset) {
  withFreeSourcePort([](uint16_t source) {
    LoopbackPeer peer;
    EXPECT_TRUE(peer.listen().ok());
    ChatConnection connection;
    const uint16_t first = connectFrom(connection, peer, source);
    if (takenMeanwhile(connection)) return false;
    EXPECT_EQ(first, source);
    EXPECT_FALSE(connection.source().fellBack());

    // A reset, not an orderly end: nothing of it lingers in TIME_WAIT.
    connection.closeWithReset();
    std::string got;
    const Status s = peer.receive(got, 1, 5s);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.is(FailureKind::timedOut));
    // Wine 8 takes SO_LINGER's zero time but closes in order all the same (and binds over the
    // TIME_WAIT that leaves); Windows resets.
    EXPECT_EQ(s.is(FailureKind::endOfStream), underWine()) << s.error;
    peer.closeConnection();

    const uint16_t again = connectFrom(connection, peer, source);
    if (takenMeanwhile(connection)) return false;
    EXPECT_EQ(again, source);
    EXPECT_FALSE(connection.source().fellBack());
    return true;
  });
}

// Plain mode's end: its half-close first, so the old connection lingers in TIME_WAIT here.
TEST_F(ChatNet, AfterAnOrderlyEndThatItBeganItComesFromTheSourcePortOrSaysWhyNot) {
  withFreeSourcePort([](uint16_t source) {
    LoopbackPeer peer;
    EXPECT_TRUE(peer.listen().ok());
    ChatConnection connection;
    const uint16_t first = connectFrom(connection, peer, source);
    if (takenMeanwhile(connection)) return false;
    EXPECT_EQ(first, source);
    EXPECT_TRUE(connection.shutdownSend().ok());
    std::string got;
    EXPECT_TRUE(peer.receive(got, 1, 5s).is(FailureKind::endOfStream));
    peer.closeConnection();
    EXPECT_TRUE(readThroughWaitable(connection, 1).ended);
    connection.close();

    const uint16_t seen = connectFrom(connection, peer, source);
    if (takenMeanwhile(connection)) return false;
#ifdef _WIN32
    // Wine binds and connects over TIME_WAIT; Windows refuses the connect while it lasts
    // (WSAEADDRINUSE), and quorv-chat falls back.
    if (connection.source().fellBack()) {
      EXPECT_EQ(connection.source().problem, SourceProblem::stillInUse);
      EXPECT_NE(seen, source);
      return true;
    }
#endif
    // Linux: SO_REUSEADDR on both sockets, and the timestamps that loopback connections carry.
    EXPECT_FALSE(connection.source().fellBack()) << connection.source().error;
    EXPECT_EQ(seen, source);
    return true;
  });
}

TEST_F(ChatNet, ASourcePortThatCannotBeHadFallsBackToAnyAndSaysWhy) {
  LoopbackPeer peer;
  ASSERT_TRUE(peer.listen().ok());

  // Another program serves on the port (our peer's own listener will do).
  LoopbackPeer other;
  ASSERT_TRUE(other.listen().ok());
  EXPECT_FALSE(sourcePortFree(other.port()));
  ChatConnection connection;
  EXPECT_NE(connectFrom(connection, peer, other.port()), other.port());
  EXPECT_EQ(connection.source().port, other.port());
  EXPECT_EQ(connection.source().problem, SourceProblem::taken);
  EXPECT_FALSE(connection.source().error.empty());
  peer.closeConnection();

  // A second quorv-chat of the same user, to the same server.
  withFreeSourcePort([&peer](uint16_t source) {
    ChatConnection first;
    const uint16_t seen = connectFrom(first, peer, source);
    if (takenMeanwhile(first)) return false;
    EXPECT_EQ(seen, source);
    ChatConnection second;  // connected once the listener has it queued: not accepted here
    const Status s = second.connect("127.0.0.1", peer.port(), 5s, source);
    EXPECT_TRUE(s.ok()) << s.error;
    EXPECT_TRUE(second.source().fellBack());
#ifdef _WIN32
    // Without SO_REUSEADDR the bind fails already.
    EXPECT_EQ(second.source().problem, SourceProblem::taken);
#else
    // SO_REUSEADDR lets both bind; the connect from the same four-tuple fails.
    EXPECT_EQ(second.source().problem, SourceProblem::stillInUse);
#endif
    peer.closeConnection();
    return true;
  });
}

TEST_F(ChatNet, AServersFailureIsNoReasonToTryAnotherSource) {
  uint16_t closedPort = 0;
  {
    LoopbackPeer closed;
    ASSERT_TRUE(closed.listen().ok());
    closedPort = closed.port();
  }
  withFreeSourcePort([closedPort](uint16_t source) {
    ChatConnection connection;
    EXPECT_FALSE(connection.connect("127.0.0.1", closedPort, 5s, source).ok());
    if (takenMeanwhile(connection)) return false;
    EXPECT_FALSE(connection.source().fellBack());
    return true;
  });
}

}  // namespace
