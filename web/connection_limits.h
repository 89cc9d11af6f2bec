// How many connections the gateway keeps, so that no visitor (or script) can take every
// descriptor, or memory, from the others.
//
// HTTP connections are counted by peer (peer_key.h) and in all. A new one that finds its peer's
// share or the gateway full takes the place of the idlest connection that waits for a request
// (its peer's, or anyone's), so that someone who opens connections and sends nothing only ever
// displaces their own; when every connection is busy with a request, the new one is refused.
// Plain logic: the caller brings the time and closes what it is told to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

struct ConnectionCaps {
  size_t sessions = 1000;        // chat sessions in all (--max-sessions)
  size_t httpConnections = 512;  // HTTP connections in all
  size_t httpPerPeer = 64;       // HTTP connections from one peer
};

// Descriptors the gateway keeps for itself: listeners, the console, the health probe, the
// resolver, the interface list.
inline constexpr size_t kReservedDescriptors = 64;

// `wanted` lowered where needed to fit under `descriptorLimit` with kReservedDescriptors to
// spare: a chat session takes two descriptors (the page's and its relay connection), an HTTP
// connection two at most (its own and a file it serves). HTTP connections get at most a quarter
// of what is left, the sessions the rest. Nothing is ever raised.
ConnectionCaps fitToDescriptors(ConnectionCaps wanted, size_t descriptorLimit);

class HttpConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = uint64_t;

  HttpConnectionTable(size_t perPeer, size_t total) : perPeer_(perPeer), total_(total) {}

  struct Admission {
    bool admitted = false;
    std::optional<Id> evicted;  // the connection to close at once, no longer counted
  };

  // A new connection `id` from `peer` at `now`, waiting for its first request once admitted.
  Admission admit(Id id, const std::string& peer, Clock::time_point now);

  // The connection waits for a request (again) since `now`, or is busy with one (being read
  // whole, answered, or waiting for the health probe): only waiting ones are ever evicted.
  void waiting(Id id, Clock::time_point now);
  void busy(Id id);

  // The connection has ended (or was upgraded to a WebSocket). Unknown ids are ignored.
  void remove(Id id);

  size_t size() const { return entries_.size(); }
  size_t fromPeer(const std::string& peer) const;

 private:
  struct Entry {
    std::string peer;
    bool waiting = true;
    Clock::time_point since;
  };
  // The waiting connection that has waited longest, of `peer` only when given.
  std::optional<Id> idlest(const std::string* peer) const;

  size_t perPeer_;
  size_t total_;
  std::unordered_map<Id, Entry> entries_;
  std::map<std::string, size_t> byPeer_;
};
