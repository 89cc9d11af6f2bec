#include "session_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "session_limits.h"

namespace {

using namespace std::chrono_literals;
using Clock = SessionState::Clock;

std::vector<std::string> drain(SessionState& state) {
  std::vector<std::string> out;
  while (const std::string* next = state.front()) {
    out.push_back(*next);
    state.sent();
  }
  return out;
}

TEST(WebSessionState, AttachedBrowserIsDroppedOnceOneMebibyteWaits) {
  SessionState state;
  const std::string kilobyte(1024, 'k');
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(state.push(kilobyte)) << i;
  EXPECT_FALSE(state.push("one more"));
  // Sending makes room again.
  state.sent();
  state.sent();
  EXPECT_TRUE(state.push("fits"));
}

TEST(WebSessionState, HeldSessionKeepsTheNewestAndCountsTheDropped) {
  SessionState state;
  const Clock::time_point t0{};
  state.push("unsent 0");
  state.push("unsent 1");
  state.detach(t0);
  EXPECT_EQ(state.phase(), SessionState::Phase::held);
  for (int i = 0; i < 1000; ++i) state.push("held " + std::to_string(i));
  EXPECT_EQ(state.queuedMessages(), 1000u);
  EXPECT_EQ(state.attach(), 2u);  // the two oldest gave way
  EXPECT_EQ(state.phase(), SessionState::Phase::attached);
  const auto lines = drain(state);
  EXPECT_EQ(lines.front(), "held 0");
  EXPECT_EQ(lines.back(), "held 999");
  EXPECT_EQ(state.attach(), 0u);  // counted afresh
}

TEST(WebSessionState, HeldBytesAreBoundedToo) {
  SessionState state;
  state.detach(Clock::time_point{});
  const std::string big(300 * 1024, 'b');
  for (int i = 0; i < 5; ++i) state.push(big + std::to_string(i));
  EXPECT_LE(state.queuedBytes(), 1024u * 1024u);
  EXPECT_EQ(state.queuedMessages(), 3u);
  EXPECT_EQ(state.attach(), 2u);
  EXPECT_EQ(drain(state).front(), big + "2");
}

TEST(WebSessionState, AMessageInFlightWhenTheBrowserWentIsSentAgain) {
  SessionState state;
  state.push("in flight");
  state.push("queued");
  ASSERT_EQ(*state.front(), "in flight");  // being written when the WebSocket dropped
  state.detach(Clock::time_point{});
  state.attach();
  state.pushFront("session");
  EXPECT_EQ(drain(state), (std::vector<std::string>{"session", "in flight", "queued"}));
}

TEST(WebSessionState, ExpiresSixtySecondsAfterTheBrowserWent) {
  SessionState state;
  const Clock::time_point t0 = Clock::time_point{} + 1h;
  EXPECT_FALSE(state.expired(t0 + 1h));  // attached sessions never expire
  state.detach(t0);
  EXPECT_FALSE(state.expired(t0 + 59s));
  EXPECT_TRUE(state.expired(t0 + 60s));
  state.detach(t0 + 30s);  // already held: the clock is not reset
  EXPECT_TRUE(state.expired(t0 + 60s));
  state.attach();
  EXPECT_FALSE(state.expired(t0 + 2h));
}

// The budget counts every byte queued in the sessions that share it, however a message leaves
// (sent, trimmed, given way, the session cleared or gone).
TEST(WebQueueBudget, FollowsEverySessionsQueue) {
  QueueBudget budget(10000);
  SessionState a({}, &budget);
  {
    SessionState b({}, &budget);
    a.push(std::string(3000, 'a'));
    a.pushFront("12345");
    b.push(std::string(4000, 'b'));
    EXPECT_EQ(budget.total(), 7005u);
    EXPECT_FALSE(budget.exceeded());
    b.push(std::string(4000, 'b'));
    EXPECT_TRUE(budget.exceeded());
    EXPECT_EQ(budget.excess(), 11005u - (10000 - 1250));  // down to seven eighths
  }
  EXPECT_EQ(budget.total(), 3005u);  // b is gone
  a.sent();
  EXPECT_EQ(budget.total(), 3000u);
  a.clear();
  EXPECT_EQ(budget.total(), 0u);
}

TEST(WebQueueBudget, AHeldSessionGivesWayOldestFirstAndCountsTheDropped) {
  QueueBudget budget(1 << 20);
  SessionState state({}, &budget);
  for (int i = 0; i < 10; ++i) state.push(std::string(1000, 'x') + std::to_string(i));
  // Attached, the oldest may be on its way to the browser: nothing goes.
  EXPECT_EQ(state.giveWay(5000), 0u);
  state.detach(SessionState::Clock::time_point{});
  EXPECT_EQ(state.giveWay(2500), 3003u);  // whole messages, at least what was asked
  EXPECT_EQ(state.queuedMessages(), 7u);
  EXPECT_EQ(budget.total(), state.queuedBytes());
  EXPECT_EQ(state.giveWay(1 << 20), 7007u);  // no more than it has
  EXPECT_EQ(state.attach(), 10u);
  EXPECT_EQ(budget.total(), 0u);
}

// Over the budget, the largest queues give way, the largest first, until it is back to seven
// eighths; the others keep what they hold.
TEST(WebQueueBudget, TheLargestQueuesGiveWayFirst) {
  QueueBudget budget(8000);
  std::vector<std::unique_ptr<SessionState>> sessions;
  for (const size_t messages : {1, 4, 2, 3}) {
    sessions.push_back(std::make_unique<SessionState>(SessionLimits{}, &budget));
    for (size_t i = 0; i < messages; ++i) sessions.back()->push(std::string(1000, 'm'));
  }
  sessions[0]->push(std::string(1000, 'm'));  // 2, 4, 2, 3: 11,000 bytes
  ASSERT_TRUE(budget.exceeded());
  std::vector<size_t> gaveWay;  // which sessions gave way, in order
  const auto relieve = [&] {
    gaveWay.clear();
    relieveLargest(
        budget, sessions, [](const auto& session) -> const SessionState& { return *session; },
        [&](const auto& session, size_t bytes) {
          gaveWay.push_back(static_cast<size_t>(&session - sessions.data()));
          session->detach(SessionState::Clock::time_point{});
          session->giveWay(bytes);
        });
  };
  relieve();
  // 11,000 down to 7,000: the largest (4) gives 4,000 at once.
  EXPECT_EQ(gaveWay, std::vector<size_t>{1});
  EXPECT_EQ(budget.total(), 7000u);
  for (int i = 0; i < 3; ++i) sessions[3]->push(std::string(1000, 'm'));  // 2, 0, 2, 6
  relieve();
  EXPECT_EQ(gaveWay, std::vector<size_t>{3});
  EXPECT_EQ(sessions[3]->queuedBytes(), 3000u);  // it gave what was needed, no more
  EXPECT_EQ(sessions[0]->queuedBytes(), 2000u);
}

TEST(WebSessionCounter, LimitsPerAddressAndInAll) {
  SessionCounter counter(2, 3);
  using V = SessionCounter::Verdict;
  EXPECT_EQ(counter.tryAdd("10.0.0.1"), V::admitted);
  EXPECT_EQ(counter.tryAdd("10.0.0.1"), V::admitted);
  EXPECT_EQ(counter.tryAdd("10.0.0.1"), V::addressFull);
  EXPECT_EQ(counter.tryAdd("10.0.0.2"), V::admitted);
  EXPECT_EQ(counter.tryAdd("10.0.0.3"), V::gatewayFull);
  counter.remove("10.0.0.1");
  EXPECT_EQ(counter.tryAdd("10.0.0.3"), V::admitted);
  EXPECT_EQ(counter.total(), 3u);
  counter.remove("10.0.0.9");  // never counted: no effect
  EXPECT_EQ(counter.total(), 3u);
}

}  // namespace
