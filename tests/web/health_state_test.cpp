#include "health_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = HealthState::Clock;

struct Answers {
  std::vector<std::string> got;  // "ok" or the reason
  HealthState::Answer answer() {
    return [this](bool ok, const std::string& reason) { got.push_back(ok ? "ok" : reason); };
  }
};

TEST(WebHealthState, OneProbeAnswersEveryoneWaitingAndIsKeptAWhile) {
  HealthState health(10s);
  Answers answers;
  const Clock::time_point t0{};
  EXPECT_EQ(health.ask(answers.answer(), t0), HealthState::Next::probe);
  const uint64_t id = health.probeId();
  EXPECT_TRUE(health.running(id));
  EXPECT_EQ(health.ask(answers.answer(), t0 + 1s), HealthState::Next::waiting);
  EXPECT_TRUE(answers.got.empty());
  EXPECT_TRUE(health.finish(id, false, "refused", t0 + 2s));
  EXPECT_EQ(answers.got, (std::vector<std::string>{"refused", "refused"}));
  EXPECT_FALSE(health.running(id));
  EXPECT_EQ(health.ask(answers.answer(), t0 + 11s), HealthState::Next::answered);
  EXPECT_EQ(answers.got.back(), "refused");
  EXPECT_EQ(health.ask(answers.answer(), t0 + 12s), HealthState::Next::probe);  // kept 10 s
  EXPECT_NE(health.probeId(), id);
}

// The probe's timer and its connection complete in the same turn, in either order: the first
// end counts, the second changes nothing, and nobody is answered twice.
TEST(WebHealthState, ASecondEndOfTheSameProbeIsIgnored) {
  for (const bool timerFirst : {true, false}) {
    SCOPED_TRACE(timerFirst ? "timer first" : "connection first");
    HealthState health(10s);
    Answers answers;
    const Clock::time_point t0{};
    ASSERT_EQ(health.ask(answers.answer(), t0), HealthState::Next::probe);
    const uint64_t id = health.probeId();
    const auto timer = [&] { return health.finish(id, false, "no answer", t0 + 3s); };
    const auto connection = [&] { return health.finish(id, true, "", t0 + 3s); };
    EXPECT_TRUE(timerFirst ? timer() : connection());
    EXPECT_FALSE(health.running(id));  // what the probe's next step checks before it goes on
    EXPECT_FALSE(timerFirst ? connection() : timer());
    EXPECT_EQ(answers.got, std::vector<std::string>{timerFirst ? "no answer" : "ok"});
    EXPECT_EQ(health.ask(answers.answer(), t0 + 4s), HealthState::Next::answered);
    EXPECT_EQ(answers.got.back(), timerFirst ? "no answer" : "ok");
  }
}

TEST(WebHealthState, AnAbandonedProbeAnswersNobodyAndTheNextStartsAfresh) {
  HealthState health(10s);
  Answers answers;
  const Clock::time_point t0{};
  ASSERT_EQ(health.ask(answers.answer(), t0), HealthState::Next::probe);
  const uint64_t id = health.probeId();
  health.abandon();
  EXPECT_FALSE(health.finish(id, true, "", t0 + 1s));
  EXPECT_TRUE(answers.got.empty());
  EXPECT_EQ(health.ask(answers.answer(), t0 + 2s), HealthState::Next::probe);
}

}  // namespace
