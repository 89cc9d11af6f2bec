#include "connection_limits.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = HttpConnectionTable::Clock;

size_t descriptorsFor(const ConnectionCaps& caps) {
  return kReservedDescriptors + 2 * caps.sessions + 2 * caps.httpConnections;
}

TEST(WebConnectionCaps, FitUnderTheDescriptorLimitAndAreNeverRaised) {
  const ConnectionCaps defaults;
  const struct {
    size_t limit;
    size_t sessions, http, perPeer;
  } cases[] = {
      {static_cast<size_t>(-1), 1000, 512, 64},  // no limit (Windows)
      {65536, 1000, 512, 64},                    // the systemd unit's
      {3088, 1000, 512, 64},                     // just enough
      {3087, 1000, 377, 64},                     // one short: HTTP takes a quarter
      {1024, 360, 120, 64},                      // a login shell's usual limit
      {200, 51, 17, 17},
      {10, 1, 1, 1},  // hopeless, but still one of each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const ConnectionCaps fitted = fitToDescriptors(defaults, c.limit);
    EXPECT_EQ(fitted.sessions, c.sessions);
    EXPECT_EQ(fitted.httpConnections, c.http);
    EXPECT_EQ(fitted.httpPerPeer, c.perPeer);
    if (c.limit >= 200) {
      EXPECT_LE(descriptorsFor(fitted), c.limit);
    }
  }
  ConnectionCaps few;
  few.sessions = 10;
  EXPECT_EQ(fitToDescriptors(few, 1024).sessions, 10u);
}

TEST(WebHttpConnections, APeerThatIsFullDisplacesOnlyItsOwnIdlest) {
  HttpConnectionTable table(3, 100);
  const Clock::time_point t0{};
  for (HttpConnectionTable::Id id = 1; id <= 3; ++id) {
    EXPECT_TRUE(table.admit(id, "10.0.0.1", t0 + id * 1s).admitted);
  }
  EXPECT_TRUE(table.admit(10, "10.0.0.2", t0).admitted);  // waiting longest, but another peer
  table.busy(1);                                          // reading a request, say
  const auto fourth = table.admit(4, "10.0.0.1", t0 + 10s);
  EXPECT_TRUE(fourth.admitted);
  EXPECT_EQ(fourth.evicted, 2u);  // its idlest waiting one, not the busy one
  EXPECT_EQ(table.fromPeer("10.0.0.1"), 3u);
  // Waiting again since later: 3 is now the idlest.
  table.waiting(1, t0 + 20s);
  EXPECT_EQ(table.admit(5, "10.0.0.1", t0 + 21s).evicted, 3u);
  // All of the peer's busy: the newest is refused, nothing closed.
  table.busy(1);
  table.busy(4);
  table.busy(5);
  const auto refused = table.admit(6, "10.0.0.1", t0 + 22s);
  EXPECT_FALSE(refused.admitted);
  EXPECT_FALSE(refused.evicted);
  EXPECT_EQ(table.size(), 4u);
}

TEST(WebHttpConnections, AFullGatewayDisplacesTheIdlestOfAnyone) {
  HttpConnectionTable table(10, 3);
  const Clock::time_point t0{};
  EXPECT_TRUE(table.admit(1, "10.0.0.1", t0 + 2s).admitted);
  EXPECT_TRUE(table.admit(2, "10.0.0.2", t0 + 1s).admitted);
  EXPECT_TRUE(table.admit(3, "10.0.0.3", t0 + 3s).admitted);
  const auto fourth = table.admit(4, "10.0.0.4", t0 + 4s);
  EXPECT_TRUE(fourth.admitted);
  EXPECT_EQ(fourth.evicted, 2u);
  EXPECT_EQ(table.fromPeer("10.0.0.2"), 0u);
  table.remove(2);  // the evicted connection's own end: already gone
  EXPECT_EQ(table.size(), 3u);
  for (HttpConnectionTable::Id id : {1, 3, 4}) table.busy(id);
  EXPECT_FALSE(table.admit(5, "10.0.0.5", t0 + 5s).admitted);
  table.remove(3);
  EXPECT_TRUE(table.admit(5, "10.0.0.5", t0 + 5s).admitted);
}

}  // namespace
