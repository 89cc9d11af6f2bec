// Receive failures of the discovery socket tell whether they concern one datagram alone, so that
// the responder receives the next at once after those and pauses after any other, which would
// only repeat. A datagram longer than the buffer is one of the first kind on either platform.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback_pair.h"
#include "net.h"

namespace {

TEST(ReceiveDatagram, ALongDatagramConcernsItselfAlone) {
  ASSERT_TRUE(netStartup().ok());
  SocketHandle receiver = kInvalidSocket;
  SocketHandle sender = kInvalidSocket;
  ASSERT_TRUE(openUdp(0, receiver).ok());
  ASSERT_TRUE(openUdp(0, sender).ok());
  uint16_t port = 0;
  Status s = boundPort(receiver, port);
  ASSERT_TRUE(s.ok()) << s.error;
  IpAddress loopback;
  loopback.length = 4;
  loopback.bytes = {127, 0, 0, 1};  // the rest stays zero

  ASSERT_TRUE(sendDatagram(sender, loopback, port, std::string(2000, 'x')).ok());
  ASSERT_TRUE(sendDatagram(sender, loopback, port, "DISCOVER").ok());
  char buffer[1024];
  ASSERT_TRUE(waitReadable(receiver, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  DatagramResult r = receiveDatagram(receiver, buffer, sizeof buffer);
  // Linux keeps what fits; Windows fails that receive and drops the datagram.
  if (r.status.ok()) {
    EXPECT_EQ(r.bytes, sizeof buffer);
  } else {
    EXPECT_TRUE(r.aboutOneDatagram) << r.status.error;
  }
  ASSERT_TRUE(waitReadable(receiver, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  r = receiveDatagram(receiver, buffer, sizeof buffer);
  ASSERT_TRUE(r.status.ok()) << r.status.error;
  EXPECT_EQ(std::string(buffer, r.bytes), "DISCOVER");
  closeSocket(sender);
  closeSocket(receiver);
}

TEST(ReceiveDatagram, ABrokenSocketIsNoMatterOfOneDatagram) {
  ASSERT_TRUE(netStartup().ok());
  char buffer[1024];
  const DatagramResult r = receiveDatagram(kInvalidSocket, buffer, sizeof buffer);
  EXPECT_FALSE(r.status.ok());
  EXPECT_FALSE(r.aboutOneDatagram) << r.status.error;
}

}  // namespace
