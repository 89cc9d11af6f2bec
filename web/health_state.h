// What GET /healthz answers while no session is connected to the chat server: the result of a
// probe (a connection of the gateway's own to the server), kept for a while, since each probe
// shows in the room as a join and a leave; requests that come while a probe runs wait for it.
//
// A probe ends by whichever comes first of its timer and its connection, and both may complete
// in the same turn of the I/O loop: each probe has an id, only its first end counts, and the
// caller carries a probe on only while running(id) says so. Plain logic: the caller brings the
// time and does the probing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class HealthState {
 public:
  using Clock = std::chrono::steady_clock;
  using Answer = std::function<void(bool ok, const std::string& reason)>;

  explicit HealthState(Clock::duration reuse) : reuse_(reuse) {}

  enum class Next {
    answered,  // from the kept result, at once
    waiting,   // for the probe that runs
    probe,     // for a probe that the caller starts now, with the id probeId()
  };
  Next ask(Answer answer, Clock::time_point now);

  uint64_t probeId() const { return probeId_; }
  bool running(uint64_t id) const { return running_ && id == probeId_; }

  // The probe `id` ended at `now`: its result is kept and answers every request that waits.
  // False, changing nothing, for a probe that had already ended (or any other id).
  bool finish(uint64_t id, bool ok, std::string reason, Clock::time_point now);

  // The gateway stops: a running probe counts as ended, its waiters unanswered.
  void abandon();

 private:
  Clock::duration reuse_;
  uint64_t probeId_ = 0;
  bool running_ = false;
  std::vector<Answer> waiters_;
  bool known_ = false;
  bool ok_ = false;
  std::string reason_;
  Clock::time_point at_{};
};
