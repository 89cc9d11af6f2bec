// A point in time by which a wait must end, and what is left of it: the time limits of socket
// writes and waits.
#pragma once

#include <chrono>

using Deadline = std::chrono::steady_clock::time_point;

// The time left until `deadline`, rounded up to whole milliseconds so that a wait for it never
// ends early; zero once it has passed.
inline std::chrono::milliseconds timeLeft(Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}
