// Accepting when the process is out of descriptors fails as an exhausted resource, which the
// accept loop answers with a pause; the connection waits in the backlog and is accepted once a
// descriptor is free. (Windows gives no way to run out of sockets on purpose.)
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "loopback_pair.h"
#include "net.h"

namespace {

TEST(AcceptConnection, OutOfDescriptorsIsResourcesExhausted) {
  ASSERT_TRUE(netStartup().ok());
  SocketHandle listener = kInvalidSocket;
  uint16_t port = 0;
  ASSERT_TRUE(listenOnLoopback(listener, port).ok());
  SocketHandle client = kInvalidSocket;
  ASSERT_TRUE(connectToLoopback(port, client).ok());

  // Lower the limit to just above what is open, then take every descriptor left.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(probe) + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; taken.size() < 64 && (fd = ::dup(0)) >= 0;) taken.push_back(fd);

  AcceptResult refused = acceptConnection(listener);

  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(refused.status.is(FailureKind::resourcesExhausted)) << refused.status.error;
  EXPECT_EQ(refused.status.error.rfind("accept: ", 0), 0u) << refused.status.error;

  AcceptResult accepted = acceptConnection(listener);
  EXPECT_TRUE(accepted.status.ok()) << accepted.status.error;
  if (accepted.status.ok()) closeSocket(accepted.socket);
  closeSocket(client);
  closeSocket(listener);
}

}  // namespace
