#include "restart_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

const HostedProgram& server() { return *hostedProgramOf(L"quorv-server"); }
const HostedProgram& web() { return *hostedProgramOf(L"quorv-web"); }

TEST(RestartPolicy, BackOffDoublesToAMinuteAndStartsAfreshAfterAHealthyMinute) {
  RestartState state;
  std::vector<long long> delays;
  for (int i = 0; i < 8; ++i) {
    ExitVerdict v = judgeExit(state, server(), 1, milliseconds(500));
    ASSERT_TRUE(v.restart);
    delays.push_back(v.delay.count());
  }
  EXPECT_EQ(delays, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));

  EXPECT_EQ(judgeExit(state, server(), 0, milliseconds(59999)).delay, milliseconds(60000));
  EXPECT_EQ(judgeExit(state, server(), 0, milliseconds(60000)).delay, milliseconds(1000));
  EXPECT_EQ(judgeExit(state, server(), 0, milliseconds(10)).delay, milliseconds(2000));
}

TEST(RestartPolicy, ExitStatusTwoStopsTheServiceNamingTheProgramsPort) {
  for (const HostedProgram* program : {&server(), &web()}) {
    RestartState state;
    ExitVerdict v = judgeExit(state, *program, 2, milliseconds(300));
    EXPECT_FALSE(v.restart);
    EXPECT_EQ(v.logLine, std::string(program->exe) +
                             " ended with exit status 2 after 0.3 s: it could not open its "
                             "listener on TCP port " +
                             std::to_string(program->tcpPort) +
                             " (usually another program holds the port); the service stops and "
                             "does not restart it");
  }
  EXPECT_NE(server().tcpPort, web().tcpPort);
}

TEST(RestartPolicy, EveryOtherExitIsLoggedAndRestarted) {
  struct Case {
    uint32_t code;
    const char* line;
  } cases[] = {
      {0, "quorv-web.exe ended with exit status 0 after 1.5 s; starting it again in 1.0 s"},
      {1, "quorv-web.exe ended with exit status 1 after 1.5 s; starting it again in 1.0 s"},
      {3,
       "quorv-web.exe ended with exit status 3 after 1.5 s: the network layer could not start; "
       "starting it again in 1.0 s"},
      {0xC0000005u,
       "quorv-web.exe ended with exit status 3221225477 (0xC0000005) after 1.5 s; starting it "
       "again in 1.0 s"},
  };
  for (const Case& c : cases) {
    RestartState state;
    ExitVerdict v = judgeExit(state, web(), c.code, milliseconds(1500));
    EXPECT_TRUE(v.restart) << c.code;
    EXPECT_EQ(v.logLine, c.line);
  }
}

}  // namespace
