// Start-up when port 8000 is taken: no banner, a report on standard error, exit status 2.
#include <gtest/gtest.h>

#include <sys/socket.h>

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

}  // namespace
