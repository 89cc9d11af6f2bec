// Start-up when the listener can't be opened: no banner, a report on standard error, and exit
// status 2 when another program holds port 8000, 1 for any other reason (the Windows service
// host stops for good on 2 and starts the server again after 1).
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <optional>
#include <string>

#include "port_holder.h"
#include "server_under_test.h"

namespace {

TEST(ServerStartup, PortInUseEndsWithStatus2AndNoBanner) {
  for (const char* host : {"::", "0.0.0.0"}) {
    SCOPED_TRACE(std::string("held on ") + host + " port 8000");
    PortHolder holder(SOCK_STREAM, host, 8000);
    ASSERT_TRUE(holder.status().ok()) << holder.status().error;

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

// Shown natively: in this test's network namespace, ports below 8001 need CAP_NET_BIND_SERVICE
// (net.ipv4.ip_unprivileged_port_start belongs to the namespace), and setpriv starts the server
// without it, so its bind is refused (EACCES) though nobody holds the port.
TEST(ServerStartup, ListenerRefusedForAnotherReasonEndsWithStatus2) {
  if (serverTarget().underWine) {
    GTEST_SKIP() << "shown natively: the refusal comes from the namespace's privileged ports";
  }
  std::ofstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") << "8001\n";
  ServerProcess server;
  Status s = server.launch(
      {"setpriv", "--bounding-set=-net_bind_service", "--inh-caps=-net_bind_service", "--"});
  ASSERT_TRUE(s.ok()) << s.error;
  std::optional<ExitStatus> exit = server.process().waitExit(startupTimeout());
  ASSERT_TRUE(exit.has_value()) << "the server kept running\n" << server.describeConsole();
  EXPECT_TRUE(exit->exited && exit->code == 2) << exit->describe() << "\n"
                                               << server.describeConsole();
  EXPECT_TRUE(server.err().waitForLine(
      [](const std::string& line) { return line.find("Permission denied") != std::string::npos; },
      std::chrono::seconds(5)))
      << server.describeConsole();
  EXPECT_EQ(server.out().text().find(kBanner), std::string::npos) << server.describeConsole();
  server.stop();
}

}  // namespace
