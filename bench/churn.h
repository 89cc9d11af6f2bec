// The churn soak's hostile clients: connections that misbehave in the ways of hostile_mix.h,
// started at random moments at a fixed average rate and cycling for as long as the storm
// lasts, on the load generator's own epoll set beside the well-behaved clients.
//
// Stop-reading clients come in groups of `stuckGroup` started at the same moment, a new group
// once the last one has gone, so that several of them fill their buffers together, as when a
// few users' machines hang at once. Each is held for `stuckHoldSeconds`, then read dry: if the
// relay had given up on it, what it had sent ends in an end of stream. Silent clients are held
// for a random time between half and all of `holdSeconds`, then closed in an orderly way; an
// endless line that the relay has not cut off by then is closed too. The rest end on their
// own within moments. stopChurn() closes whatever is still open.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hostile_mix.h"

// Epoll keys of hostile connections carry this bit; the rest of the key is the slot.
inline constexpr uint64_t kHostileKeyBit = uint64_t{1} << 62;

// Every byte a hostile client sends is made of this text, so a piece of it that reached a
// well-behaved client (a relayed partial line) is recognised.
inline constexpr std::string_view kHostileText = "%HOSTILE%";

struct ChurnOptions {
  uint16_t port = 8000;
  size_t maxOpen = 300;  // hostile connections open at once, at most
  double rate = 50;      // new hostile connections per second, on average (Poisson)
  HostileMix mix;
  size_t stuckGroup = 0;  // stop-reading clients started together; 0 for none
  double holdSeconds = 20;
  double stuckHoldSeconds = 25;
};

struct HostileConnection {
  int fd = -1;
  HostileKind kind = HostileKind::connectClose;
  enum class State { free, connecting, open, draining } state = State::free;
  uint64_t deadlineNs = 0;
  uint64_t sentBytes = 0;
};

struct Churn {
  ChurnOptions options;
  int epoll = -1;
  std::mt19937_64 random;
  std::vector<HostileConnection> slots;
  std::vector<size_t> freeSlots;
  bool running = false;
  uint64_t nextStartNs = 0;
  size_t open = 0, peakOpen = 0, stuckOpen = 0;
  std::array<uint64_t, kHostileKinds> made{};
  uint64_t skipped = 0;       // due while maxOpen were open
  uint64_t failed = 0;        // refused, or not connected within the time allowed
  uint64_t endlessCut = 0;    // endless lines the relay ended
  uint64_t endlessUncut = 0;  // endless lines still open at their limit
  uint64_t stuckGroups = 0;
  uint64_t stuckDropped = 0;  // stop-reading clients the relay had given up on
  uint64_t stuckKept = 0;     // still served when their hold ended
  uint64_t silentEnded = 0;   // silent clients whose connection ended before their hold did
};

void startChurn(Churn& churn, const ChurnOptions& options, int epoll, uint64_t seed,
                uint64_t nowNs);

// Starts the connections that are due and ends those whose time is up; returns when it next
// has something to do.
uint64_t churnTick(Churn& churn, uint64_t nowNs);

// An epoll event for the hostile connection in `slot`.
void churnEvent(Churn& churn, size_t slot, uint32_t events, uint64_t nowNs);

// Ends the storm: starts nothing more and closes every hostile connection still open.
void stopChurn(Churn& churn);

// Starts another storm after stopChurn, with the same options, counting on.
void resumeChurn(Churn& churn, uint64_t nowNs);

// " hostile_made=... made_close=... ..." for the RESULT line.
std::string describeChurn(const Churn& churn);
