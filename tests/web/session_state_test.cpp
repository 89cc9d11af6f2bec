#include "session_state.h"

#include <gtest/gtest.h>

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
