// What the terminal's wait watches besides the keyboard: a socket's readiness. On POSIX it holds
// a descriptor that poll() reports readable, on Windows an event handle that WSAEventSelect
// signals; the platform files convert, the code above only passes it along.
#pragma once

#include <cstdint>

struct Waitable {
  intptr_t handle = -1;  // -1: nothing to wait on

  bool valid() const { return handle != -1; }
  friend bool operator==(const Waitable&, const Waitable&) = default;
};

inline constexpr Waitable kNoWaitable{};
