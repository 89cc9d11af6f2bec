#include "session_state.h"

#include <utility>

bool SessionState::push(std::string message) {
  added(message.size());
  queue_.push_back(std::move(message));
  if (phase_ == Phase::held) {
    trimToHoldLimits();
    return true;
  }
  return queuedBytes_ <= limits_.sendQueueBytes;
}

void SessionState::pushFront(std::string message) {
  added(message.size());
  queue_.push_front(std::move(message));
}

const std::string* SessionState::front() const {
  return queue_.empty() ? nullptr : &queue_.front();
}

void SessionState::sent() {
  if (queue_.empty()) return;
  removed(queue_.front().size());
  queue_.pop_front();
}

void SessionState::detach(Clock::time_point now) {
  if (phase_ == Phase::held) return;
  phase_ = Phase::held;
  heldSince_ = now;
  trimToHoldLimits();
}

size_t SessionState::attach() {
  phase_ = Phase::attached;
  return std::exchange(dropped_, 0);
}

size_t SessionState::giveWay(size_t bytes) {
  if (phase_ != Phase::held) return 0;
  const size_t before = queuedBytes_;
  while (!queue_.empty() && before - queuedBytes_ < bytes) dropFront();
  return before - queuedBytes_;
}

void SessionState::clear() {
  removed(queuedBytes_);
  queue_.clear();
}

void SessionState::trimToHoldLimits() {
  while (!queue_.empty() &&
         (queue_.size() > limits_.heldMessages || queuedBytes_ > limits_.heldBytes)) {
    dropFront();
  }
}

void SessionState::dropFront() {
  removed(queue_.front().size());
  queue_.pop_front();
  ++dropped_;
}

void SessionState::added(size_t bytes) {
  queuedBytes_ += bytes;
  if (budget_ != nullptr) budget_->total_ += bytes;
}

void SessionState::removed(size_t bytes) {
  queuedBytes_ -= bytes;
  if (budget_ != nullptr) budget_->total_ -= bytes;
}
