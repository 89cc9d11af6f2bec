#include "service_status.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Sent {
  std::vector<ServiceStatusReport> reports;
  ServiceStatusReporter reporter{[this](const ServiceStatusReport& r) { reports.push_back(r); }};
};

TEST(ServiceStatus, CheckpointsRiseWhilePendingAndAStopIsNeverTakenBack) {
  Sent sent;
  sent.reporter.startPending(10000);
  sent.reporter.running();
  sent.reporter.stopPending(15000);  // the control handler
  sent.reporter.running();           // the service thread, a moment late: not sent
  sent.reporter.stopPending(8000);
  sent.reporter.stopped(1066, 2);
  sent.reporter.stopPending(1000);  // nothing after stopped

  struct Expected {
    ServiceState state;
    bool acceptsStop;
    uint32_t checkPoint;
    uint32_t waitHintMs;
  } expected[] = {
      {ServiceState::startPending, false, 1, 10000}, {ServiceState::running, true, 0, 0},
      {ServiceState::stopPending, false, 2, 15000},  {ServiceState::stopPending, false, 3, 8000},
      {ServiceState::stopped, false, 0, 0},
  };
  ASSERT_EQ(sent.reports.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(sent.reports[i].state, expected[i].state) << i;
    EXPECT_EQ(sent.reports[i].acceptsStop, expected[i].acceptsStop) << i;
    EXPECT_EQ(sent.reports[i].checkPoint, expected[i].checkPoint) << i;
    EXPECT_EQ(sent.reports[i].waitHintMs, expected[i].waitHintMs) << i;
  }
  EXPECT_EQ(sent.reports.back().win32ExitCode, 1066u);
  EXPECT_EQ(sent.reports.back().serviceSpecificExitCode, 2u);
}

// The control handler and the service thread report at once: the manager must receive every
// checkpoint once, in rising order (ThreadSanitizer also checks the counter's lock).
TEST(ServiceStatus, ReportsFromTwoThreadsReachTheManagerInCheckpointOrder) {
  Sent sent;
  constexpr int kEach = 2000;
  auto stopping = [&] {
    for (int i = 0; i < kEach; ++i) sent.reporter.stopPending(1000);
  };
  std::thread handler(stopping);
  stopping();
  handler.join();
  ASSERT_EQ(sent.reports.size(), 2u * kEach);
  for (size_t i = 0; i < sent.reports.size(); ++i) {
    ASSERT_EQ(sent.reports[i].checkPoint, i + 1);
  }
}

}  // namespace
