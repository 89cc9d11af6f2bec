// A writing thread keeps one event for its timed sends (net_win.cpp) and gives it back when it
// ends. Threads that write once and end, one after another, as the server's handlers do: each
// one's event is closed by the time it has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback_pair.h"
#include "net.h"
#include "net_win_testing.h"

namespace {

TEST(SendEvent, EachWritingThreadClosesItsEventWhenItEnds) {
  ASSERT_TRUE(netStartup().ok());
  LoopbackPair pair;
  Status s = connectPair(pair);
  ASSERT_TRUE(s.ok()) << s.error;
  // A cleanup that reads the thread's state from memory already freed loses the event (and
  // closes and frees whatever it reads there instead); several threads, as a slot made after
  // another's was freed may sit where that one did.
  for (int i = 0; i < 20; ++i) {
    HANDLE event = nullptr;
    Status written;
    std::thread([&] {
      written =
          writeAll(pair.server, "x", std::chrono::steady_clock::now() + std::chrono::seconds(5));
      event = sendEventForTesting();
    }).join();
    ASSERT_TRUE(written.ok()) << written.error;
    ASSERT_NE(event, nullptr);
    // Nothing made a handle since the thread ended, so the value names no other object.
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(event, &flags)) << "thread " << i << " left its event open";
  }
}

}  // namespace
