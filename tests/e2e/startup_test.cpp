// Start-up when port 8000 is taken: no banner, a report on standard error, exit status 2.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "server_under_test.h"

namespace {

// A listener of the test's own on port 8000; closed when it goes out of scope.
class PortHolder {
 public:
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  explicit PortHolder(bool ipv6) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    // Connections of an earlier test in the same process may linger in TIME_WAIT on the port.
    // Linux still refuses any second bind while this socket listens.
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (ipv6) {
      int off = 0;  // serve IPv4 too, as a dual-stack server would
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_any;
      address.sin6_port = htons(8000);
      rc = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      address.sin_port = htons(8000);
      rc = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (rc != 0 || listen(fd_, 8) != 0) error_ = std::strerror(errno);
  }
  ~PortHolder() {
    if (fd_ >= 0) close(fd_);
  }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

TEST(ServerStartup, PortInUseEndsWithStatus2AndNoBanner) {
  for (bool ipv6 : {true, false}) {
    SCOPED_TRACE(ipv6 ? "held on [::]:8000" : "held on 0.0.0.0:8000");
    PortHolder holder(ipv6);
    ASSERT_EQ(holder.error(), "");

    ServerProcess server;
    Status s = server.launch();
    ASSERT_TRUE(s.ok()) << s.error;
    std::optional<ExitStatus> exit = server.process().waitExit(startupTimeout());
    ASSERT_TRUE(exit.has_value()) << "the server kept running\n" << server.describeConsole();
    EXPECT_TRUE(exit->exited && exit->code == 2) << exit->describe() << "\n"
                                                 << server.describeConsole();
    EXPECT_TRUE(
        server.err().waitForLine([](const std::string&) { return true; }, std::chrono::seconds(5)))
        << "no report on standard error";
    EXPECT_EQ(server.out().text().find(kBanner), std::string::npos) << server.describeConsole();
    server.stop();
  }
}

}  // namespace
