#include "stop_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The watcher asks once the gateway is gone (another stop came first): nothing is delivered, and
// nothing of the gone receiver is touched (AddressSanitizer would see it).
TEST(WebStopRequest, ARequestAfterTheReceiverWentReachesNobody) {
  auto request = std::make_shared<StopRequest>();
  auto stops = std::make_unique<int>(0);
  request->connect([&stops] { ++*stops; });
  request->request();
  EXPECT_EQ(*stops, 1);
  request->disconnect();
  stops.reset();
  request->request();
}

// Both at the same moment: a thread that keeps asking while the receiver goes. Once disconnect()
// has returned, no delivery runs (ThreadSanitizer and AddressSanitizer watch the counter).
TEST(WebStopRequest, ADeliveryUnderWayEndsBeforeDisconnectReturns) {
  auto request = std::make_shared<StopRequest>();
  auto stops = std::make_unique<std::atomic<int>>(0);
  std::atomic<bool> started{false};
  request->connect([&stops, &started] {
    started = true;
    ++*stops;
  });
  std::thread watcher([request] {
    for (int i = 0; i < 20000; ++i) request->request();
  });
  while (!started) std::this_thread::yield();
  request->disconnect();
  stops.reset();
  watcher.join();
}

}  // namespace
