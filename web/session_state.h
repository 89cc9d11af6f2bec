// What one chat session holds for its page: the messages not yet sent to the browser, and,
// while no browser is attached, how long the session may wait for it to come back.
//
// Attached: messages queue for sending; a browser that lets 1 MiB wait is dropped (the relay
// never waits for a browser). Held (no browser, a phone that locked its screen, say): the
// session keeps its relay connection for 60 s and at most 1,000 messages or 1 MiB, dropping the
// oldest and counting them; a browser that comes back in time with the session's token is
// attached again and told how many it missed. Plain logic: the caller brings the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

struct SessionLimits {
  size_t sendQueueBytes = 1024 * 1024;  // attached: unsent bytes that drop the browser
  size_t heldMessages = 1000;           // held: the most kept
  size_t heldBytes = 1024 * 1024;       //
  std::chrono::seconds holdTime{60};    // held: how long the relay connection is kept
};

class SessionState {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { attached, held };

  explicit SessionState(SessionLimits limits = {}) : limits_(limits) {}

  Phase phase() const { return phase_; }

  // Queues a message for the page. Attached: false once the unsent messages exceed the send
  // limit, when the browser must be dropped (detach; the messages stay, within the hold limits).
  // Held: always true; the oldest messages give way to the hold limits.
  bool push(std::string message);

  // Puts a message ahead of all others: what the page must hear first when it attaches.
  void pushFront(std::string message);

  // The oldest unsent message; null when none waits. The caller sends it and then calls sent().
  const std::string* front() const;
  void sent();

  // The browser is gone at `now`. A message whose sending had not completed stays queued: the
  // browser may not have received it, and it is sent again after a resume.
  void detach(Clock::time_point now);

  // A browser takes the session (again). Returns how many messages were dropped while it was
  // held, and counts from zero again.
  size_t attach();

  // Held for the whole hold time: the session ends.
  bool expired(Clock::time_point now) const { return phase_ == Phase::held && now >= expiry(); }
  Clock::time_point expiry() const { return heldSince_ + limits_.holdTime; }

  size_t queuedMessages() const { return queue_.size(); }
  size_t queuedBytes() const { return queuedBytes_; }

 private:
  void trimToHoldLimits();

  SessionLimits limits_;
  Phase phase_ = Phase::attached;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  size_t dropped_ = 0;
  Clock::time_point heldSince_{};
};
