// Windows cancels a send asynchronously, and the cancel may take effect late or not at all: a
// write past its deadline still fails as timed out within a second of the cancel, and the
// connection is ended so that its peer sees the end. The cancel is replaced through the socket
// layer's seam (net_win_testing.h), over a real loopback pair whose peer never reads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loopback.h"
#include "net.h"
#include "net_win_testing.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

BOOL cancelsNothing(HANDLE, LPOVERLAPPED) { return TRUE; }

BOOL failsToCancel(HANDLE, LPOVERLAPPED) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Says the send had ended when it had not.
BOOL findsNothingToCancel(HANDLE, LPOVERLAPPED) {
  SetLastError(ERROR_NOT_FOUND);
  return FALSE;
}

struct StandIn {
  const char* what;
  CancelSendCall call;
};

class WriteCancel : public testing::TestWithParam<StandIn> {
 protected:
  void TearDown() override { setCancelSendForTesting(nullptr); }
};

TEST_P(WriteCancel, WriteFailsInBoundedTimeAndEndsTheConnection) {
  ASSERT_TRUE(netStartup().ok());
  LoopbackPair pair;
  Status s = connectPair(pair, 4096);
  ASSERT_TRUE(s.ok()) << s.error;
  setCancelSendForTesting(GetParam().call);

  const std::string line(8 << 20, 'x');  // far more than both sides' buffers hold
  const milliseconds allowed{300};
  const auto start = steady_clock::now();
  s = writeAll(pair.server, line, start + allowed);
  const auto took = steady_clock::now() - start;
  EXPECT_TRUE(s.is(FailureKind::timedOut)) << s.error;
  EXPECT_EQ(s.error, "write timed out");
  // The deadline, a second for the cancel, and slack for a busy machine under Wine.
  EXPECT_LT(took, allowed + std::chrono::seconds(1) + std::chrono::seconds(5));

  // Behind what was buffered for it, the peer sees its connection end.
  const Deadline deadline = steady_clock::now() + std::chrono::seconds(20);
  char buffer[65536];
  ReadResult r;
  while (waitReadable(pair.client, deadline) &&
         (r = readSome(pair.client, buffer, sizeof buffer)).status.ok()) {
  }
  EXPECT_FALSE(r.status.ok()) << "the connection is still open";
}

INSTANTIATE_TEST_SUITE_P(StandIns, WriteCancel,
                         testing::Values(StandIn{"CancelsNothing", cancelsNothing},
                                         StandIn{"FailsToCancel", failsToCancel},
                                         StandIn{"FindsNothingToCancel", findsNothingToCancel}),
                         [](const testing::TestParamInfo<StandIn>& p) {
                           return std::string(p.param.what);
                         });

}  // namespace
