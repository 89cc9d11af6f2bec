// Handler threads get the small stack asked for, and a thread that cannot be had (here: no
// memory for its stack) fails as an exhausted resource, on which the accept loop pauses.
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <thread>

#include "thread_start.h"

namespace {

struct Seen {
  std::atomic<bool> ran{false};
  std::atomic<size_t> stackBytes{0};
};

void noteStack(void* raw) {
  auto* seen = static_cast<Seen*>(raw);
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  seen->stackBytes = size;
  seen->ran = true;
}

TEST(StartDetachedThread, RunsOnTheStackAskedFor) {
  Seen seen;
  const size_t asked = 256 * 1024;
  const Status s = startDetachedThread(noteStack, &seen, asked);
  ASSERT_TRUE(s.ok()) << s.error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen.ran && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen.ran);
  EXPECT_GE(seen.stackBytes, asked);
  EXPECT_LT(seen.stackBytes, size_t{1} << 20) << "not the small stack asked for";
}

TEST(StartDetachedThread, NoMemoryForTheStackIsResourcesExhausted) {
  Seen seen;
  // All of the address space but its last MiB, whatever the width of an address: far more
  // than a process can map beside its program and libraries (page-aligned, so that glibc's
  // rounding up to a page does not wrap it round to nothing).
  const size_t everything = std::numeric_limits<size_t>::max() & ~size_t{0xFFFFF};
  const Status s = startDetachedThread(noteStack, &seen, everything);
  EXPECT_TRUE(s.is(FailureKind::resourcesExhausted)) << s.error;
  EXPECT_EQ(s.error.rfind("pthread_create: ", 0), 0u) << s.error;
}

}  // namespace
