// A server started with a low soft descriptor limit (a login shell's, scaled down) and a higher
// hard limit serves more clients than the soft limit allows: it raises its own limit at start.
// Linux only; Windows has no such limit.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "server_under_test.h"
#include "tcp_client.h"

namespace {

constexpr rlim_t kServerSoftLimit = 256;
constexpr int kClients = 600;
// The test's own need: every client's socket, the server's pipes, and some to spare.
constexpr rlim_t kTestLimit = 4096;

std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

TEST(DescriptorLimit, ServerRaisesItsSoftLimitToTheHardLimit) {
  if (serverTarget().underWine) GTEST_SKIP() << "Windows has no soft descriptor limit";

  // This process holds every client: its soft and hard limits go up first (it runs as root).
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0) << lastError("getrlimit");
  if (own.rlim_max < kTestLimit) own.rlim_max = kTestLimit;
  own.rlim_cur = own.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0) << lastError("setrlimit");

  // The server inherits a soft limit of 256 under that hard limit; the test's own soft limit
  // comes back as soon as the server has been started.
  ServerProcess server;
  rlimit low = own;
  low.rlim_cur = kServerSoftLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0) << lastError("setrlimit");
  Status launched = server.launch();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &own), 0) << lastError("setrlimit");
  ASSERT_TRUE(launched.ok()) << launched.error;
  Status s = server.waitForConsoleLine(kBanner, startupTimeout());
  ASSERT_TRUE(s.ok()) << s.error;

  // Each client is named before the next one connects. A server stuck at its soft limit leaves
  // the next connection waiting in the listen queue, never named.
  std::vector<TcpClient> clients(kClients);
  for (int i = 0; i < kClients; ++i) {
    s = clients[i].connect(TcpClientOptions{});
    ASSERT_TRUE(s.ok()) << "client " << i << ": " << s.error;
    std::string line;
    s = clients[i].readLine(line, replyTimeout());
    ASSERT_TRUE(s.ok()) << "client " << i << " was not named: " << s.error;
    ASSERT_EQ(line.rfind("[USERNAME]", 0), 0u) << "client " << i << ": " << quoteBytes(line);
  }
}

}  // namespace
