#include "hosted_program.h"

#include <gtest/gtest.h>

namespace {

TEST(HostedProgram, TheServiceNameChoosesTheProgramItsLogAndHowItStops) {
  struct Case {
    const wchar_t* service;
    const char* exe;  // nullptr: no such service here
    const char* log;
    bool stopsWhenInputEnds;
  } cases[] = {
      {L"quorv-server", "server.exe", "server.log", false},
      {L"QUORV-Server", "server.exe", "server.log", false},  // service names ignore case
      {L"quorv-web", "quorv-web.exe", "web.log", true},
      {L"quorv-web ", nullptr, nullptr, false},
      {L"quorv", nullptr, nullptr, false},
      {L"", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    const HostedProgram* program = hostedProgramOf(c.service);
    if (c.exe == nullptr) {
      EXPECT_EQ(program, nullptr);
      continue;
    }
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->exe, c.exe);
    EXPECT_EQ(program->log, c.log);
    EXPECT_EQ(program->stopsWhenInputEnds, c.stopsWhenInputEnds);
  }
}

}  // namespace
