// An upgrade from the previous version's setup.exe (the same tree with a lower version) keeps
// one Add/Remove entry and runs the new version of both services; the older setup.exe then refuses,
// silently, to downgrade.
#include <gtest/gtest.h>

#include "installed_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string kUninstallKeys = R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall)";

int entriesNamedQuorv(const std::string& listing) {
  int count = 0;
  for (size_t at = listing.find("\\QUORV"); at != std::string::npos;
       at = listing.find("\\QUORV", at + 1)) {
    ++count;
  }
  return count;
}

using Upgrade = Installed;

TEST_F(Upgrade, FromThePreviousVersionKeepsOneEntryAndTheOlderOneRefusesSilently) {
  ASSERT_EQ(install(QUORV_PREVIOUS_SETUP_EXE), 0);
  ASSERT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  const std::string before = regQuery(kUninstallKeys + "\\QUORV");
  ASSERT_EQ(before.find("DisplayVersion    REG_SZ    " QUORV_VERSION), std::string::npos) << before;

  ASSERT_EQ(install(QUORV_SETUP_EXE), 0);
  EXPECT_EQ(entriesNamedQuorv(regQuery(kUninstallKeys)), 1);
  EXPECT_NE(regQuery(kUninstallKeys + "\\QUORV").find("DisplayVersion    REG_SZ    " QUORV_VERSION),
            std::string::npos);
  // The old server stopped with the service, the new one started by the upgrade.
  EXPECT_EQ(logLines("[quorv-service] the service stops: server.exe ended"), 1) << log();
  EXPECT_TRUE(pollUntil([&] { return logLines("[quorv-service] started server.exe") == 2; }, 30s))
      << log();
  EXPECT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  EXPECT_TRUE(clientIsNamed());
  // The web page's service too: stopped before its files were replaced, then started again.
  EXPECT_TRUE(pollUntil(
      [&] { return logLines("[quorv-service] started quorv-web.exe", "web.log") == 2; }, 30s))
      << log("web.log");
  EXPECT_TRUE(prefix.waitForServiceState("RUNNING", 30s, "quorv-web"));

  EXPECT_EQ(install(QUORV_PREVIOUS_SETUP_EXE), 3);
  EXPECT_NE(regQuery(kUninstallKeys + "\\QUORV").find("DisplayVersion    REG_SZ    " QUORV_VERSION),
            std::string::npos);
  EXPECT_EQ(prefix.serviceState(), "RUNNING");
  EXPECT_EQ(logLines("[quorv-service] started server.exe"), 2) << log();
}

}  // namespace
