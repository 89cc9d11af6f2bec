// The discovery exchange over real UDP sockets, inside the test's private network.
//
// Replies are told apart by the requester's address: every receiver binds port 9001 of an
// address of its own in 127/8, so a reply that should not exist lands somewhere the test can
// look. Requests are served one at a time in arrival order, so once the reply to a later
// "sync" request has arrived, every reply to an earlier request has arrived too; the test
// then looks at the other receivers without waiting.
//
// The advertised address is read from veth interfaces that the test creates in its namespace;
// nothing is ever sent to them.
#include <net/if.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hermetic.h"
#include "port_holder.h"
#include "quote_bytes.h"
#include "server_under_test.h"
#include "tcp_client.h"
#include "udp_socket.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kRequestPort = 9000;
constexpr uint16_t kReplyPort = 9001;

// A socket that also asks the server, on its discovery port.
class DiscoverySocket : public UdpSocket {
 public:
  Status sendRequest(std::string_view payload, const std::string& server = "127.0.0.1") {
    return sendTo(server, kRequestPort, payload);
  }
};

// A requester at `host`: `requests` asks from a port the system picks, `replies` hears the
// answers on port 9001.
void bindRequester(const std::string& host, DiscoverySocket& requests, UdpSocket& replies) {
  Status s = replies.bind(host, kReplyPort);
  ASSERT_TRUE(s.ok()) << s.error;
  s = requests.bind(host, 0);
  ASSERT_TRUE(s.ok()) << s.error;
}

class DiscoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(bindRequester("127.0.0.1", requests_, replies_));
    ASSERT_NO_FATAL_FAILURE(bindRequester(kSyncHost, syncRequests_, syncReplies_));
    ASSERT_NO_FATAL_FAILURE(bindRequester(kWarmUpHost, warmUpRequests_, warmUpReplies_));
  }

  // Starts the server and waits until its responder answers. Its socket is bound on a thread
  // of its own, possibly after the banner, so the first requests may meet no socket at all.
  void startServer() {
    Status started = server_.start();
    ASSERT_TRUE(started.ok()) << started.error;
    const auto deadline = std::chrono::steady_clock::now() + replyTimeout();
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(warmUpRequests_.sendRequest("DISCOVER").ok());
      answered = warmUpReplies_.receive(200ms).has_value();
    }
    ASSERT_TRUE(answered) << "the responder never answered\n" << server_.describeConsole();
    // Replies to warm-up requests still in flight land before the sync reply.
    sync();
    warmUpReplies_.drain();
  }

  // Waits until every request sent so far has been served.
  void sync() {
    ASSERT_TRUE(syncRequests_.sendRequest("DISCOVER").ok());
    std::optional<Datagram> reply = syncReplies_.receive(replyTimeout());
    ASSERT_TRUE(reply.has_value()) << "no reply to the sync request\n" << server_.describeConsole();
  }

  // Sends DISCOVER and gives the one reply's payload.
  std::string advertised() {
    EXPECT_TRUE(requests_.sendRequest("DISCOVER").ok());
    std::optional<Datagram> reply = replies_.receive(replyTimeout());
    return reply ? reply->payload : "(no reply)";
  }

  static constexpr const char* kSyncHost = "127.0.0.9";
  static constexpr const char* kWarmUpHost = "127.0.0.8";

  ServerProcess server_;
  DiscoverySocket replies_;  // 127.0.0.1:9001
  DiscoverySocket requests_;
  UdpSocket syncReplies_;
  DiscoverySocket syncRequests_;
  UdpSocket warmUpReplies_;
  DiscoverySocket warmUpRequests_;
};

TEST_F(DiscoveryTest, AnswersTheRequestWordAfterTrimmingAndNothingElse) {
  ASSERT_NO_FATAL_FAILURE(startServer());

  const std::vector<std::string> answered = {
      "DISCOVER",
      "DISCOVER\n",
      "DISCOVER\r\n",
      "  \tDISCOVER\t  ",
      "DISCOVER\xC2\xA0",  // no-break space
      "\xE2\x80\x83\xC2\x85"
      "DISCOVER\xE3\x80\x80\v\f",  // em space, NEL, ideographic space
      std::string(508, ' ') + "DISCOVER" + std::string(508, '\n'),  // exactly 1024 bytes
  };
  for (const std::string& payload : answered) {
    ASSERT_TRUE(requests_.sendRequest(payload).ok());
    std::optional<Datagram> reply = replies_.receive(replyTimeout());
    ASSERT_TRUE(reply.has_value()) << "no reply to " << quoteBytes(payload);
    EXPECT_EQ(reply->payload, "127.0.0.1") << quoteBytes(payload);
    EXPECT_EQ(reply->fromPort, kRequestPort);
  }

  // Rejected requests come from an address whose port 9001 has a receiver of its own.
  DiscoverySocket rejectedRequests;
  UdpSocket rejectedReplies;
  ASSERT_NO_FATAL_FAILURE(bindRequester("127.0.0.2", rejectedRequests, rejectedReplies));
  const std::vector<std::string> rejected = {
      "",
      "discover",
      "Discover",
      "DISCOVERS",
      "DISCOVE",
      "DISCOVER now",
      std::string("DISCOVER\0", 9),
      std::string("\0DISCOVER", 9),
      "DISCOVER\xA0",  // a lone 0xA0 is no UTF-8, so no white space
      "\xEF\xBB\xBF"
      "DISCOVER",                           // a byte-order mark is no white space
      std::string(1024, ' ') + "DISCOVER",  // the word lies beyond the first 1024 bytes
  };
  for (const std::string& payload : rejected) {
    ASSERT_TRUE(rejectedRequests.sendRequest(payload).ok());
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_TRUE(rejectedReplies.drain().empty()) << "answered " << quoteBytes(payload);
  }
  EXPECT_TRUE(replies_.drain().empty());
}

// Linux hands over the first 1024 bytes as a success; Windows reports a datagram that did not
// fit as a failed receive, which goes unanswered. Either way the responder goes on.
TEST_F(DiscoveryTest, JudgesALongDatagramByItsFirst1024Bytes) {
  ASSERT_NO_FATAL_FAILURE(startServer());

  ASSERT_TRUE(requests_.sendRequest("DISCOVER" + std::string(1016, ' ') + "and more").ok());
  ASSERT_NO_FATAL_FAILURE(sync());
  const std::vector<Datagram> replies = replies_.drain();
  if (serverTarget().underWine) {
    EXPECT_TRUE(replies.empty());
  } else {
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload, "127.0.0.1");
  }
  EXPECT_EQ(advertised(), "127.0.0.1");
}

TEST_F(DiscoveryTest, RepliesToPort9001WhateverTheSourcePort) {
  ASSERT_NO_FATAL_FAILURE(startServer());

  // A client that listens on 9001 and asks from the same socket, twice: two replies.
  ASSERT_TRUE(replies_.sendRequest("DISCOVER").ok());
  ASSERT_TRUE(replies_.sendRequest("DISCOVER").ok());
  for (int i = 0; i < 2; ++i) {
    std::optional<Datagram> reply = replies_.receive(replyTimeout());
    ASSERT_TRUE(reply.has_value()) << "reply " << i;
    EXPECT_EQ(reply->payload, "127.0.0.1");
    EXPECT_EQ(reply->fromHost, "127.0.0.1");
    EXPECT_EQ(reply->fromPort, kRequestPort);
  }

  // Other source ports, a fixed one and one the system picks: replies still go to 9001.
  DiscoverySocket fixedPort;
  ASSERT_TRUE(fixedPort.bind("127.0.0.1", 9005).ok());
  ASSERT_TRUE(fixedPort.sendRequest("DISCOVER").ok());
  ASSERT_TRUE(requests_.sendRequest("DISCOVER").ok());
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_EQ(replies_.drain().size(), 2u);
  EXPECT_TRUE(fixedPort.drain().empty());
  EXPECT_TRUE(requests_.drain().empty());
}

TEST_F(DiscoveryTest, AnswersAnIpv6RequestAtItsAddress) {
  ASSERT_NO_FATAL_FAILURE(startServer());

  DiscoverySocket requests6;
  UdpSocket replies6;
  ASSERT_NO_FATAL_FAILURE(bindRequester("::1", requests6, replies6));
  ASSERT_TRUE(requests6.sendRequest("DISCOVER\n", "::1").ok());
  std::optional<Datagram> reply = replies6.receive(replyTimeout());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->payload, "127.0.0.1");
  EXPECT_EQ(reply->fromHost, "::1");
  EXPECT_EQ(reply->fromPort, kRequestPort);
  ASSERT_NO_FATAL_FAILURE(sync());
  EXPECT_TRUE(replies_.drain().empty());
}

// Nothing listens at the requester's port 9001: the host answers the reply with "port
// unreachable", which on Windows would fail the socket's next receive unless turned off.
TEST_F(DiscoveryTest, AReplyNobodyReceivesDoesNotDisturbLaterRequests) {
  ASSERT_NO_FATAL_FAILURE(startServer());

  DiscoverySocket unheard;
  ASSERT_TRUE(unheard.bind("127.0.0.3", 0).ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(unheard.sendRequest("DISCOVER").ok());
  ASSERT_NO_FATAL_FAILURE(sync());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(advertised(), "127.0.0.1") << "request " << i;
}

class AdvertisedAddressTest : public DiscoveryTest {
 protected:
  // A veth pair; its two ends are two interfaces of the namespace.
  static void addPair(const std::string& a, const std::string& b) {
    Status s = runIp({"link", "add", a, "type", "veth", "peer", "name", b});
    ASSERT_TRUE(s.ok()) << s.error;
  }
  static void addAddress(const std::string& address, const std::string& dev) {
    // nodad: an IPv6 address is usable (and listed) at once, not after duplicate detection.
    std::vector<std::string> args = {"addr", "add", address, "dev", dev};
    if (address.find(':') != std::string::npos) args.push_back("nodad");
    Status s = runIp(args);
    ASSERT_TRUE(s.ok()) << s.error;
  }
  static void setLink(const std::string& dev, const char* state) {
    Status s = runIp({"link", "set", dev, state});
    ASSERT_TRUE(s.ok()) << s.error;
  }
};

TEST_F(AdvertisedAddressTest, FollowsTheInterfacesFromOneRequestToTheNext) {
  // Public, IPv6-only and link-local addresses never qualify; the namespace starts with them.
  ASSERT_NO_FATAL_FAILURE(addPair("qpub0", "qpub1"));
  ASSERT_NO_FATAL_FAILURE(addAddress("203.0.113.5/24", "qpub0"));
  ASSERT_NO_FATAL_FAILURE(addAddress("169.254.7.7/16", "qpub0"));
  ASSERT_NO_FATAL_FAILURE(addAddress("100.64.0.9/10", "qpub0"));
  ASSERT_NO_FATAL_FAILURE(addAddress("fd00:1::5/64", "qpub1"));
  ASSERT_NO_FATAL_FAILURE(setLink("qpub0", "up"));
  ASSERT_NO_FATAL_FAILURE(setLink("qpub1", "up"));
  // A private address on an interface that is down.
  ASSERT_NO_FATAL_FAILURE(addPair("qpriv0", "qpriv1"));
  ASSERT_NO_FATAL_FAILURE(addAddress("192.168.7.9/24", "qpriv0"));

  ASSERT_NO_FATAL_FAILURE(startServer());
  EXPECT_EQ(advertised(), "127.0.0.1");

  ASSERT_NO_FATAL_FAILURE(setLink("qpriv0", "up"));
  ASSERT_NO_FATAL_FAILURE(setLink("qpriv1", "up"));
  EXPECT_EQ(advertised(), "192.168.7.9");

  ASSERT_NO_FATAL_FAILURE(setLink("qpriv0", "down"));
  EXPECT_EQ(advertised(), "127.0.0.1");
  ASSERT_NO_FATAL_FAILURE(setLink("qpriv0", "up"));
  EXPECT_EQ(advertised(), "192.168.7.9");

  // The qpub pair came first, so a private address there wins over qpriv0's.
  ASSERT_LT(if_nametoindex("qpub1"), if_nametoindex("qpriv0"));
  ASSERT_NO_FATAL_FAILURE(addAddress("10.20.30.40/8", "qpub1"));
  EXPECT_EQ(advertised(), "10.20.30.40");
  ASSERT_TRUE(runIp({"addr", "del", "10.20.30.40/8", "dev", "qpub1"}).ok());
  EXPECT_EQ(advertised(), "192.168.7.9");

  EXPECT_TRUE(replies_.drain().empty());
}

TEST(DiscoveryUnavailableTest, PortHeldByAnotherSocketLeavesTheChatRunning) {
  // The same kind of socket the responder wants: IPv6 and IPv4 on port 9000.
  PortHolder holder(SOCK_DGRAM, "::", kRequestPort);
  ASSERT_TRUE(holder.status().ok()) << holder.status().error;

  ServerProcess server;
  Status started = server.start();
  ASSERT_TRUE(started.ok()) << started.error;
  const std::string prefix = "[DEBUG] Discovery unavailable: ";
  std::string line;
  Status printed = server.waitForConsolePrefix(prefix, line, startupTimeout());
  ASSERT_TRUE(printed.ok()) << printed.error;
  EXPECT_GT(line.size(), prefix.size()) << "no error text: " << line;

  TcpClient client;
  Status connected = client.connect({});
  ASSERT_TRUE(connected.ok()) << connected.error;
  std::string greeting;
  Status read = client.readLine(greeting, replyTimeout());
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(greeting.rfind("[USERNAME]", 0), 0u) << greeting;

  size_t reports = 0;
  for (const std::string& l : server.out().lines()) reports += l.rfind(prefix, 0) == 0 ? 1 : 0;
  EXPECT_EQ(reports, 1u) << server.describeConsole();
}

}  // namespace
