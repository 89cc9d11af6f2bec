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
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "server_under_test.h"
#include "tcp_client.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kRequestPort = 9000;
constexpr uint16_t kReplyPort = 9001;

struct Datagram {
  std::string payload;
  std::string fromHost;
  uint16_t fromPort = 0;
};

Status errnoFailure(const std::string& what) {
  return Status::failure(what + ": " + std::strerror(errno));
}

bool toSockaddr(const std::string& host, uint16_t port, sockaddr_storage& sa, socklen_t& length) {
  sa = {};
  auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
  if (inet_pton(AF_INET, host.c_str(), &a4.sin_addr) == 1) {
    a4.sin_family = AF_INET;
    a4.sin_port = htons(port);
    length = sizeof a4;
    return true;
  }
  sa = {};
  auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
  if (inet_pton(AF_INET6, host.c_str(), &a6.sin6_addr) == 1) {
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    length = sizeof a6;
    return true;
  }
  return false;
}

// One UDP socket bound to a chosen address and port (0: any port).
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }

  Status bind(const std::string& host, uint16_t port) {
    sockaddr_storage sa;
    socklen_t length = 0;
    if (!toSockaddr(host, port, sa, length)) return Status::failure("bad address " + host);
    fd_ = socket(sa.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return errnoFailure("socket");
    if (sa.ss_family == AF_INET6) {
      const int on = 1;
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
      return errnoFailure("bind " + host + ":" + std::to_string(port));
    }
    return Status::success();
  }

  Status sendTo(const std::string& host, uint16_t port, std::string_view payload) {
    sockaddr_storage sa;
    socklen_t length = 0;
    if (!toSockaddr(host, port, sa, length)) return Status::failure("bad address " + host);
    const ssize_t n =
        sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&sa), length);
    if (n != static_cast<ssize_t>(payload.size())) return errnoFailure("sendto " + host);
    return Status::success();
  }

  Status sendRequest(std::string_view payload, const std::string& server = "127.0.0.1") {
    return sendTo(server, kRequestPort, payload);
  }

  // The next datagram, waiting up to `timeout`; nullopt when none came.
  std::optional<Datagram> receive(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready <= 0) return std::nullopt;
    char buffer[2048];
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sa), &length);
    if (n < 0) return std::nullopt;
    Datagram d;
    d.payload.assign(buffer, static_cast<size_t>(n));
    char host[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET) {
      const auto& a4 = reinterpret_cast<const sockaddr_in&>(sa);
      inet_ntop(AF_INET, &a4.sin_addr, host, sizeof host);
      d.fromPort = ntohs(a4.sin_port);
    } else {
      const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa);
      inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
      d.fromPort = ntohs(a6.sin6_port);
    }
    d.fromHost = host;
    return d;
  }

  // Everything already queued, without waiting.
  std::vector<Datagram> drain() {
    std::vector<Datagram> all;
    while (std::optional<Datagram> d = receive(0ms)) all.push_back(*d);
    return all;
  }

 private:
  int fd_ = -1;
};

Status runIp(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = runProgram(argv, 10s);
  if (!result.status.ok()) return result.status;
  if (!result.exit.exited || result.exit.code != 0) {
    std::string line;
    for (const std::string& a : argv) line += a + " ";
    return Status::failure(line + ": " + result.exit.describe() + " " + result.err);
  }
  return Status::success();
}

class DiscoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(replies_.bind("127.0.0.1", kReplyPort).ok());
    ASSERT_TRUE(syncReplies_.bind(kSyncHost, kReplyPort).ok());
    ASSERT_TRUE(syncRequests_.bind(kSyncHost, 0).ok());
    ASSERT_TRUE(warmUpReplies_.bind(kWarmUpHost, kReplyPort).ok());
    ASSERT_TRUE(warmUpRequests_.bind(kWarmUpHost, 0).ok());
    ASSERT_TRUE(requests_.bind("127.0.0.1", 0).ok());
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
  UdpSocket replies_;  // 127.0.0.1:9001
  UdpSocket requests_;
  UdpSocket syncReplies_;
  UdpSocket syncRequests_;
  UdpSocket warmUpReplies_;
  UdpSocket warmUpRequests_;
};

std::string printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      text.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text.size() > 60 ? text.substr(0, 60) + "..." : text;
}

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
    ASSERT_TRUE(reply.has_value()) << "no reply to \"" << printable(payload) << "\"";
    EXPECT_EQ(reply->payload, "127.0.0.1") << printable(payload);
    EXPECT_EQ(reply->fromPort, kRequestPort);
  }

  // Rejected requests come from an address whose port 9001 has a receiver of its own.
  UdpSocket rejectedRequests;
  UdpSocket rejectedReplies;
  ASSERT_TRUE(rejectedRequests.bind("127.0.0.2", 0).ok());
  ASSERT_TRUE(rejectedReplies.bind("127.0.0.2", kReplyPort).ok());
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
    EXPECT_TRUE(rejectedReplies.drain().empty()) << "answered \"" << printable(payload) << "\"";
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
  UdpSocket fixedPort;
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

  UdpSocket replies6;
  UdpSocket requests6;
  ASSERT_TRUE(replies6.bind("::1", kReplyPort).ok());
  ASSERT_TRUE(requests6.bind("::1", 0).ok());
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

  UdpSocket unheard;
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
  const int holder = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  const int off = 0;
  ASSERT_EQ(setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off), 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  any.sin6_port = htons(kRequestPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);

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
  close(holder);
}

}  // namespace
