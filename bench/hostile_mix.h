// The kinds of misbehaving client in the churn soak, and the mix in which they come.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "status.h"

enum class HostileKind {
  connectClose,   // connects and closes at once, in an orderly way
  reset,          // connects, waits for its first bytes from the relay, closes with a reset
  halfLine,       // sends part of a line, no line feed, and closes
  endlessLine,    // sends one line that never ends, until the relay cuts it off
  silentMidLine,  // sends part of a line, then nothing more for a while; keeps reading
  stopReading,    // never reads: its buffers fill until the relay gives up writing to it
};

inline constexpr size_t kHostileKinds = 6;
// Stop-reading clients are not in the mix: they come in groups of their own (see churn.h).
inline constexpr size_t kMixedKinds = 5;

// The name of each kind in a mix and in reports: "close", "reset", "half", "endless",
// "silent", "stuck".
std::string_view hostileKindName(HostileKind kind);

// Which kind comes next, in proportion to the weights. The order is fixed by the weights alone
// (smooth weighted round robin): over any run of `total` picks each kind comes `weight` times,
// spread out rather than in blocks, so a short soak gets the same mix as a long one.
struct HostileMix {
  std::array<uint32_t, kMixedKinds> weights{};
  std::array<int64_t, kMixedKinds> credit{};
};

// "close:3,reset:3,half:3,endless:1,silent:3": kinds not named get weight 0; at least one
// weight must be positive.
Status parseHostileMix(std::string_view text, HostileMix& mix);

HostileKind nextHostileKind(HostileMix& mix);
