// What one chat session holds for its page: the messages not yet sent to the browser, and,
// while no browser is attached, how long the session may wait for it to come back.
//
// Attached: messages queue for sending; a browser that lets 1 MiB wait is dropped (the relay
// never waits for a browser). Held (no browser, a phone that locked its screen, say): the
// session keeps its relay connection for 60 s and at most 1,000 messages or 1 MiB, dropping the
// oldest and counting them; a browser that comes back in time with the session's token is
// attached again and told how many it missed. Plain logic: the caller brings the time.
//
// All the sessions' queues together are bounded too (QueueBudget): many sessions that each stay
// under their own limit must not add up to more than the gateway can hold. When they do, the
// largest queues give way first (the caller picks them; giveWay() drops their oldest messages,
// counted as for a held session).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct SessionLimits {
  size_t sendQueueBytes = 1024 * 1024;  // attached: unsent bytes that drop the browser
  size_t heldMessages = 1000;           // held: the most kept
  size_t heldBytes = 1024 * 1024;       //
  std::chrono::seconds holdTime{60};    // held: how long the relay connection is kept
};

// The bytes queued for pages in every session that counts into it.
class QueueBudget {
 public:
  explicit QueueBudget(size_t limit) : limit_(limit) {}
  QueueBudget(const QueueBudget&) = delete;
  QueueBudget& operator=(const QueueBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t total() const { return total_; }
  bool exceeded() const { return total_ > limit_; }
  // Once exceeded, what the largest queues must give up: back down to seven eighths of the
  // limit, so that a full budget is not worked out again for every message that arrives.
  size_t excess() const { return exceeded() ? total_ - (limit_ - limit_ / 8) : 0; }

 private:
  friend class SessionState;
  size_t limit_;
  size_t total_ = 0;
};

class SessionState;

// Once `budget` is exceeded, has the sessions with the largest queues give way, the largest
// first, until it is back to seven eighths: `queueOf(session)` is a session's SessionState,
// `giveWay(session, bytes)` makes it give up at least `bytes` (detaching it first, see
// SessionState::giveWay) and may end it.
template <typename Session, typename QueueOf, typename GiveWay>
void relieveLargest(QueueBudget& budget, const std::vector<Session>& sessions, QueueOf queueOf,
                    GiveWay giveWay);

class SessionState {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { attached, held };

  // `budget`, when given, counts this session's queued bytes and must outlive it.
  explicit SessionState(SessionLimits limits = {}, QueueBudget* budget = nullptr)
      : limits_(limits), budget_(budget) {}
  ~SessionState() { clear(); }
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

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

  // Held only: drops the oldest messages, counted as dropped, until at least `bytes` are freed
  // or none is left. Returns the bytes freed. Attached, the oldest may be on its way to the
  // browser: nothing is dropped (the caller detaches first).
  size_t giveWay(size_t bytes);

  // Every message dropped, uncounted: the session is over.
  void clear();

  // Held for the whole hold time: the session ends.
  bool expired(Clock::time_point now) const { return phase_ == Phase::held && now >= expiry(); }
  Clock::time_point expiry() const { return heldSince_ + limits_.holdTime; }

  size_t queuedMessages() const { return queue_.size(); }
  size_t queuedBytes() const { return queuedBytes_; }

 private:
  void trimToHoldLimits();
  void dropFront();
  void added(size_t bytes);
  void removed(size_t bytes);

  SessionLimits limits_;
  QueueBudget* budget_;
  Phase phase_ = Phase::attached;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  size_t dropped_ = 0;
  Clock::time_point heldSince_{};
};

template <typename Session, typename QueueOf, typename GiveWay>
void relieveLargest(QueueBudget& budget, const std::vector<Session>& sessions, QueueOf queueOf,
                    GiveWay giveWay) {
  size_t toFree = budget.excess();
  while (toFree > 0) {
    const Session* largest = nullptr;
    for (const Session& session : sessions) {
      if (largest == nullptr || queueOf(session).queuedBytes() > queueOf(*largest).queuedBytes()) {
        largest = &session;
      }
    }
    if (largest == nullptr || queueOf(*largest).queuedBytes() == 0) return;
    const size_t before = budget.total();
    giveWay(*largest, toFree);
    const size_t freed = before - budget.total();
    if (freed == 0) return;
    toFree = freed >= toFree ? 0 : toFree - freed;
  }
}
