#include "health_state.h"

#include <utility>

HealthState::Next HealthState::ask(Answer answer, Clock::time_point now) {
  if (!running_ && known_ && now - at_ < reuse_) {
    answer(ok_, reason_);
    return Next::answered;
  }
  waiters_.push_back(std::move(answer));
  if (running_) return Next::waiting;
  running_ = true;
  ++probeId_;
  return Next::probe;
}

bool HealthState::finish(uint64_t id, bool ok, std::string reason, Clock::time_point now) {
  if (!running(id)) return false;
  running_ = false;
  known_ = true;
  ok_ = ok;
  reason_ = std::move(reason);
  at_ = now;
  // An answer may ask again (a keep-alive connection's next request): it sees the new result.
  for (Answer& waiter : std::exchange(waiters_, {})) waiter(ok_, reason_);
  return true;
}

void HealthState::abandon() {
  running_ = false;
  waiters_.clear();
}
