// Windows cancels a send asynchronously, and the cancel may take effect late or not at all: a
// write past its deadline still fails as timed out within a second of the cancel, and the
// connection is ended so that its peer sees the end; a send that no cancel ends at all is given
// up on, counted and reported. The cancels are replaced through the socket layer's seam
// (net_win_testing.h), over a real loopback pair whose peer never reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "loopback_pair.h"
#include "net.h"
#include "net_win_testing.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The stand-ins replace the cancel of the one send (an OVERLAPPED given); the cancel of all the
// socket's I/O that ends the connection (none given) stays the system's, but in neverCancels.

BOOL cancelsNothing(HANDLE file, LPOVERLAPPED overlapped) {
  return overlapped == nullptr ? CancelIoEx(file, nullptr) : TRUE;
}

BOOL failsToCancel(HANDLE file, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return CancelIoEx(file, nullptr);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Says the send had ended when it had not.
BOOL findsNothingToCancel(HANDLE file, LPOVERLAPPED overlapped) {
  if (overlapped == nullptr) return CancelIoEx(file, nullptr);
  SetLastError(ERROR_NOT_FOUND);
  return FALSE;
}

BOOL neverCancels(HANDLE, LPOVERLAPPED) { return TRUE; }

struct StandIn {
  const char* what;
  CancelSendCall call;
};

// Connects a pair whose buffers fill soon, has `standIn` cancel, and writes far more than the
// buffers of both sides hold, with 300 ms to go: the write fails as timed out in bounded time.
Status writeTooMuch(LoopbackPair& pair, CancelSendCall standIn) {
  if (Status s = netStartup(); !s.ok()) return s;
  if (Status s = connectPair(pair, 4096); !s.ok()) return s;
  setCancelSendForTesting(standIn);
  const milliseconds allowed{300};
  const auto start = steady_clock::now();
  const Status s = writeAll(pair.server, std::string(8 << 20, 'x'), start + allowed);
  const auto took = steady_clock::now() - start;
  setCancelSendForTesting(nullptr);
  EXPECT_TRUE(s.is(FailureKind::timedOut)) << s.error;
  // The deadline, a second for the cancel, and slack for a busy machine under Wine.
  EXPECT_LT(took, allowed + std::chrono::seconds(1) + std::chrono::seconds(5));
  return s;
}

class WriteCancel : public testing::TestWithParam<StandIn> {};

TEST_P(WriteCancel, WriteFailsInBoundedTimeAndEndsTheConnection) {
  LoopbackPair pair;
  writeTooMuch(pair, GetParam().call);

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

TEST(WriteCancelNever, SendThatNoCancelEndsIsGivenUpCountedAndReported) {
  const uint64_t before = abandonedSendsForTesting();
  LoopbackPair pair;
  const Status s = writeTooMuch(pair, neverCancels);
  // Its event and OVERLAPPED stay allocated for the system to write into whenever the send ends
  // (here when the pair closes the socket); the failure, which the relay prints, says so.
  const uint64_t abandoned = abandonedSendsForTesting();
  EXPECT_EQ(abandoned, before + 1);
  EXPECT_EQ(s.error,
            "write timed out; the send did not end after its cancel, so its event and OVERLAPPED "
            "stay allocated (" +
                std::to_string(abandoned) + " so far)");
}

}  // namespace
