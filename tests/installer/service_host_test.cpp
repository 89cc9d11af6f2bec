// quorv-service.exe as installed, under Wine: it brings a killed server back, stops for good
// when port 8000 is taken, leaves no server.exe behind when stopped, rotates its log, and
// follows no link in the place of its log folder (nor does the uninstaller).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "installed_fixture.h"
#include "port_holder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ServiceHost = Installed;

TEST_F(ServiceHost, BringsAKilledServerBackAndLeavesNoServerWhenStopped) {
  ASSERT_EQ(install(QUORV_SETUP_EXE), 0);
  ASSERT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  ASSERT_TRUE(clientIsNamed());
  ASSERT_EQ(prefix.processes("\\server.exe").size(), 1u);

  RunResult kill = prefix.run({"taskkill", "/F", "/IM", "server.exe"});
  ASSERT_EQ(kill.exit.code, 0) << kill.out << kill.err;
  EXPECT_TRUE(pollUntil([&] { return logLines("[quorv-service] started server.exe") == 2; }, 20s))
      << log();
  EXPECT_EQ(logLines("; starting it again in 1.0 s"), 1) << log();
  EXPECT_TRUE(clientIsNamed());
  EXPECT_EQ(prefix.serviceState(), "RUNNING");

  RunResult stop = prefix.run({"sc", "stop", "quorv-server"});
  ASSERT_EQ(stop.exit.code, 0) << stop.out;
  EXPECT_TRUE(prefix.waitForServiceState("STOPPED", 10s));
  EXPECT_TRUE(pollUntil([&] { return prefix.processes("\\server.exe").empty(); }, 5s));
  EXPECT_EQ(logLines("[quorv-service] the service stops: server.exe ended"), 1) << log();
}

TEST_F(ServiceHost, ATakenPortStopsTheServiceWithTheReasonAndNoRetry) {
  PortHolder taken(SOCK_STREAM, "::", 8000);
  ASSERT_TRUE(taken.status().ok()) << taken.status().error;
  ASSERT_EQ(install(QUORV_SETUP_EXE), 0);
  // The web page's service runs the same host program: stopped, so that any host left running
  // is the server's.
  ASSERT_EQ(prefix.run({"net", "stop", "quorv-web"}).exit.code, 0);

  std::string exitCode;
  EXPECT_TRUE(pollUntil(
      [&] { return prefix.serviceState(&exitCode) == "STOPPED" && exitCode == "2"; }, 30s))
      << "service exit code " << exitCode;
  EXPECT_EQ(logLines("server.exe ended with exit status 2 after"), 1) << log();
  EXPECT_EQ(logLines("it could not open its listener on TCP port 8000 (usually another program "
                     "holds the port); the service stops and does not restart it"),
            1)
      << log();
  // No restart loop: the host has gone and started nothing since.
  EXPECT_TRUE(pollUntil([&] { return prefix.processes("quorv-service.exe").empty(); }, 10s));
  EXPECT_TRUE(prefix.processes("\\server.exe").empty());
  EXPECT_EQ(logLines("[quorv-service] started server.exe"), 1) << log();
}

// The test-only rotation size (TestLogRotateBytes) makes rotation cheap to reach: every client
// that comes and goes adds three lines of about 60 bytes. Installed into a folder of the
// administrator's choice (/D=), where the service runs from.
TEST_F(ServiceHost, RotatesItsLogKeepingFiveFiles) {
  ASSERT_EQ(install(QUORV_SETUP_EXE, {R"(/D=C:\Apps\QUORV)"}), 0);
  ASSERT_TRUE(fs::is_regular_file(prefix.drive("Apps/QUORV/quorv-service.exe")));
  ASSERT_FALSE(fs::exists(prefix.drive(kInstallDir)));
  RunResult set =
      prefix.run({"reg", "add", R"(HKLM\SYSTEM\CurrentControlSet\Services\quorv-server\Parameters)",
                  "/v", "TestLogRotateBytes", "/t", "REG_DWORD", "/d", "1000", "/f"});
  ASSERT_EQ(set.exit.code, 0) << set.out << set.err;
  ASSERT_EQ(prefix.run({"net", "stop", "quorv-server"}).exit.code, 0);
  ASSERT_EQ(prefix.run({"net", "start", "quorv-server"}).exit.code, 0);

  const fs::path logs = prefix.drive(kLogDir);
  int clients = 0;
  const bool rotatedFully = pollUntil(
      [&] {
        for (int i = 0; i < 5; ++i, ++clients) {
          if (!clientIsNamed()) return false;
        }
        return fs::exists(logs / "server.log.4") && fs::file_size(logs / "server.log.4") > 0 &&
               clients >= 40;
      },
      90s);
  ASSERT_TRUE(rotatedFully) << clients << " clients";
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(logs)) {
    if (!entry.path().filename().string().starts_with("server.log")) continue;  // web.log
    names.push_back(entry.path().filename());
    EXPECT_LE(entry.file_size(), 1000u) << entry.path();
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"server.log", "server.log.1", "server.log.2",
                                             "server.log.3", "server.log.4"}));
}

// Someone who controlled %ProgramData%\QUORV puts a link in the place of logs, leading to a
// folder of theirs choosing: the service writes nothing there and the server runs on without a
// log; the uninstaller deletes nothing there. Wine makes no junction, but shows a Unix symbolic
// link as a reparse point. (It cannot remove one either: on Windows the uninstaller removes the
// link itself, and %ProgramData%\QUORV with it.)
TEST_F(ServiceHost, NeitherItNorTheUninstallerFollowsALinkInPlaceOfTheLogFolder) {
  ASSERT_EQ(install(QUORV_SETUP_EXE), 0);
  ASSERT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  ASSERT_EQ(prefix.run({"net", "stop", "quorv-web"}).exit.code, 0);
  ASSERT_EQ(prefix.run({"net", "stop", "quorv-server"}).exit.code, 0);
  const fs::path elsewhere = prefix.drive("elsewhere");
  fs::create_directories(elsewhere);
  ASSERT_TRUE(writeFile(elsewhere / "keep.txt", "kept\n"));
  const fs::path logs = prefix.drive(kLogDir);
  fs::remove_all(logs);
  fs::create_directory_symlink(elsewhere, logs);
  const auto namesElsewhere = [&] {
    std::vector<std::string> names;
    std::error_code error;  // none when the folder itself has gone
    for (fs::directory_iterator it(elsewhere, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename());
    }
    return names;
  };

  ASSERT_EQ(prefix.run({"net", "start", "quorv-server"}).exit.code, 0);
  EXPECT_TRUE(prefix.waitForServiceState("RUNNING", 30s));
  EXPECT_TRUE(clientIsNamed());  // a join, which a log would have recorded
  EXPECT_EQ(namesElsewhere(), std::vector<std::string>{"keep.txt"});

  ASSERT_TRUE(uninstall());
  EXPECT_FALSE(fs::exists(prefix.drive(kInstallDir)));
  EXPECT_EQ(namesElsewhere(), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(readFile(elsewhere / "keep.txt"), "kept\n");
}

}  // namespace
