#include "churn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

using State = HostileConnection::State;

constexpr uint64_t kSecondNs = 1'000'000'000u;
// A connection the relay has not accepted by then counts as failed.
constexpr uint64_t kConnectLimitNs = 10 * kSecondNs;
// Reading a stop-reading client dry, or waiting for a reset client's first bytes.
constexpr uint64_t kDrainNs = 3 * kSecondNs;
// An endless line still open after this much was not cut off at all.
constexpr uint64_t kEndlessLimitBytes = 16u << 20;
// At most this many due connections are started by one tick; the rest of a backlog is dropped
// (a load generator that fell behind must not answer with a burst of its own making).
constexpr int kMaxStartsPerTick = 256;
// Small enough that a client that stops reading fills up soon; the system rounds it up.
constexpr int kStuckReceiveBuffer = 4096;

char scratch[64 * 1024];

uint64_t secondsToNs(double seconds) { return static_cast<uint64_t>(seconds * 1e9); }

std::string hostileBytes(size_t size) {
  std::string text;
  while (text.size() < size) text.append(kHostileText);
  text.resize(size);
  return text;
}

const std::string& endlessChunk() {
  static const std::string chunk = hostileBytes(sizeof scratch);
  return chunk;
}

void watch(Churn& churn, size_t slot, uint32_t events, int op) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = kHostileKeyBit | slot;
  epoll_ctl(churn.epoll, op, churn.slots[slot].fd, &event);
}

// With `reset`, the connection ends with a reset instead of an orderly close.
void finish(Churn& churn, size_t slot, bool reset = false) {
  HostileConnection& conn = churn.slots[slot];
  if (conn.state == State::free) return;
  if (reset) {
    linger abort{1, 0};
    setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  epoll_ctl(churn.epoll, EPOLL_CTL_DEL, conn.fd, nullptr);
  close(conn.fd);
  if (conn.kind == HostileKind::stopReading) --churn.stuckOpen;
  conn = HostileConnection{};
  --churn.open;
  churn.freeSlots.push_back(slot);
}

void start(Churn& churn, HostileKind kind, uint64_t nowNs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ++churn.failed;
    return;
  }
  if (kind == HostileKind::stopReading) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kStuckReceiveBuffer, sizeof kStuckReceiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(churn.options.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    ++churn.failed;
    return;
  }
  if (churn.freeSlots.empty()) {
    churn.freeSlots.push_back(churn.slots.size());
    churn.slots.emplace_back();
  }
  size_t slot = churn.freeSlots.back();
  churn.freeSlots.pop_back();
  churn.slots[slot] = HostileConnection{fd, kind, State::connecting, nowNs + kConnectLimitNs, 0};
  ++churn.made[static_cast<size_t>(kind)];
  ++churn.open;
  churn.peakOpen = std::max(churn.peakOpen, churn.open);
  if (kind == HostileKind::stopReading) ++churn.stuckOpen;
  watch(churn, slot, EPOLLOUT, EPOLL_CTL_ADD);
}

// Sends what fits of `text`; false when the connection failed.
bool sendSome(HostileConnection& conn, std::string_view text) {
  ssize_t put = send(conn.fd, text.data(), text.size(), MSG_NOSIGNAL);
  if (put > 0) conn.sentBytes += static_cast<uint64_t>(put);
  return put >= 0 || errno == EAGAIN || errno == EINTR;
}

// Reads and discards what has arrived; false at the end of the stream or on failure.
bool drain(HostileConnection& conn, bool& gotBytes) {
  for (;;) {
    ssize_t got = recv(conn.fd, scratch, sizeof scratch, 0);
    if (got > 0) {
      gotBytes = true;
      continue;
    }
    if (got == 0) return false;
    return errno == EAGAIN || errno == EINTR;
  }
}

void connected(Churn& churn, size_t slot, uint64_t nowNs) {
  HostileConnection& conn = churn.slots[slot];
  conn.state = State::open;
  double hold = churn.options.holdSeconds;
  switch (conn.kind) {
    case HostileKind::connectClose:
      return finish(churn, slot);
    case HostileKind::halfLine:
      sendSome(conn, hostileBytes(40));
      return finish(churn, slot);
    case HostileKind::reset:
      conn.deadlineNs = nowNs + kDrainNs;
      return watch(churn, slot, EPOLLIN, EPOLL_CTL_MOD);
    case HostileKind::endlessLine:
      conn.deadlineNs = nowNs + secondsToNs(hold);
      return watch(churn, slot, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
    case HostileKind::silentMidLine: {
      std::uniform_real_distribution<double> share(0.5, 1.0);
      conn.deadlineNs = nowNs + secondsToNs(hold * share(churn.random));
      if (!sendSome(conn, hostileBytes(25))) return finish(churn, slot);
      return watch(churn, slot, EPOLLIN, EPOLL_CTL_MOD);
    }
    case HostileKind::stopReading:
      // No events asked for: only an error or a hang-up is reported.
      conn.deadlineNs = nowNs + secondsToNs(churn.options.stuckHoldSeconds);
      return watch(churn, slot, 0, EPOLL_CTL_MOD);
  }
}

// The time of `conn` is up.
void expire(Churn& churn, size_t slot, uint64_t nowNs) {
  HostileConnection& conn = churn.slots[slot];
  if (conn.state == State::connecting) {
    ++churn.failed;
    return finish(churn, slot);
  }
  switch (conn.kind) {
    case HostileKind::endlessLine:
      ++churn.endlessUncut;
      break;
    case HostileKind::stopReading:
      if (conn.state == State::open) {
        conn.state = State::draining;
        conn.deadlineNs = nowNs + kDrainNs;
        return watch(churn, slot, EPOLLIN, EPOLL_CTL_MOD);
      }
      ++churn.stuckKept;
      break;
    default:
      break;
  }
  // A reset client that never heard from the relay resets all the same.
  finish(churn, slot, conn.kind == HostileKind::reset);
}

}  // namespace

void startChurn(Churn& churn, const ChurnOptions& options, int epoll, uint64_t seed,
                uint64_t nowNs) {
  churn = Churn{};
  churn.options = options;
  churn.epoll = epoll;
  churn.random.seed(seed);
  churn.running = true;
  churn.nextStartNs = nowNs;
}

uint64_t churnTick(Churn& churn, uint64_t nowNs) {
  uint64_t nextNs = ~uint64_t{0};
  for (size_t slot = 0; slot < churn.slots.size(); ++slot) {
    HostileConnection& conn = churn.slots[slot];
    if (conn.state == State::free) continue;
    if (nowNs >= conn.deadlineNs) {
      expire(churn, slot, nowNs);
      if (conn.state == State::free) continue;
    }
    nextNs = std::min(nextNs, conn.deadlineNs);
  }
  if (!churn.running) return nextNs;

  if (churn.options.stuckGroup > 0 && churn.stuckOpen == 0) {
    ++churn.stuckGroups;
    for (size_t i = 0; i < churn.options.stuckGroup; ++i) {
      start(churn, HostileKind::stopReading, nowNs);
    }
  }
  if (churn.options.rate > 0) {
    std::exponential_distribution<double> gap(churn.options.rate);
    int started = 0;
    while (churn.nextStartNs <= nowNs) {
      if (started++ == kMaxStartsPerTick) {
        churn.nextStartNs = nowNs;
        break;
      }
      if (churn.open - churn.stuckOpen < churn.options.maxOpen) {
        start(churn, nextHostileKind(churn.options.mix), nowNs);
      } else {
        ++churn.skipped;
      }
      churn.nextStartNs += secondsToNs(gap(churn.random));
    }
    nextNs = std::min(nextNs, churn.nextStartNs);
  }
  return nextNs;
}

void churnEvent(Churn& churn, size_t slot, uint32_t events, uint64_t nowNs) {
  if (slot >= churn.slots.size()) return;
  HostileConnection& conn = churn.slots[slot];
  bool gotBytes = false;
  switch (conn.state) {
    case State::free:
      return;
    case State::connecting: {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(conn.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
        ++churn.failed;
        return finish(churn, slot);
      }
      return connected(churn, slot, nowNs);
    }
    case State::draining:
      // Read dry: an end of stream means the relay had given up on this client.
      if (!drain(conn, gotBytes)) {
        ++churn.stuckDropped;
        finish(churn, slot);
      }
      return;
    case State::open:
      break;
  }
  switch (conn.kind) {
    case HostileKind::reset:
      if (!drain(conn, gotBytes) || gotBytes) finish(churn, slot, true);
      return;
    case HostileKind::endlessLine:
      if (!drain(conn, gotBytes) || (events & (EPOLLERR | EPOLLHUP)) ||
          ((events & EPOLLOUT) && !sendSome(conn, endlessChunk()))) {
        ++churn.endlessCut;
        return finish(churn, slot);
      }
      if (conn.sentBytes > kEndlessLimitBytes) {
        ++churn.endlessUncut;
        return finish(churn, slot);
      }
      return;
    case HostileKind::silentMidLine:
      if (!drain(conn, gotBytes) || (events & (EPOLLERR | EPOLLHUP))) {
        ++churn.silentEnded;
        finish(churn, slot);
      }
      return;
    case HostileKind::stopReading:
      // An error or hang-up while it was not reading: the relay ended the connection.
      ++churn.stuckDropped;
      return finish(churn, slot);
    default:
      return finish(churn, slot);
  }
}

void stopChurn(Churn& churn) {
  churn.running = false;
  for (size_t slot = 0; slot < churn.slots.size(); ++slot) finish(churn, slot);
}

void resumeChurn(Churn& churn, uint64_t nowNs) {
  churn.running = true;
  churn.nextStartNs = nowNs;
}

std::string describeChurn(const Churn& churn) {
  uint64_t total = 0;
  std::string kinds;
  for (size_t kind = 0; kind < kHostileKinds; ++kind) {
    total += churn.made[kind];
    kinds += " made_" + std::string(hostileKindName(static_cast<HostileKind>(kind))) + "=" +
             std::to_string(churn.made[kind]);
  }
  return " hostile_made=" + std::to_string(total) + kinds +
         " hostile_peak_open=" + std::to_string(churn.peakOpen) +
         " hostile_skipped=" + std::to_string(churn.skipped) +
         " hostile_failed=" + std::to_string(churn.failed) +
         " endless_cut=" + std::to_string(churn.endlessCut) +
         " endless_uncut=" + std::to_string(churn.endlessUncut) +
         " stuck_groups=" + std::to_string(churn.stuckGroups) +
         " stuck_dropped=" + std::to_string(churn.stuckDropped) +
         " stuck_kept=" + std::to_string(churn.stuckKept) +
         " silent_ended_early=" + std::to_string(churn.silentEnded);
}
