#include "connection_limits.h"

#include <algorithm>

ConnectionCaps fitToDescriptors(ConnectionCaps wanted, size_t descriptorLimit) {
  const size_t needed = kReservedDescriptors + 2 * wanted.sessions + 2 * wanted.httpConnections;
  if (descriptorLimit >= needed) return wanted;
  const size_t available =
      descriptorLimit > kReservedDescriptors ? descriptorLimit - kReservedDescriptors : 0;
  ConnectionCaps fitted = wanted;
  fitted.httpConnections = std::clamp<size_t>(available / 4 / 2, 1, wanted.httpConnections);
  const size_t left =
      available > 2 * fitted.httpConnections ? available - 2 * fitted.httpConnections : 0;
  fitted.sessions = std::clamp<size_t>(left / 2, 1, wanted.sessions);
  fitted.httpPerPeer = std::min(wanted.httpPerPeer, fitted.httpConnections);
  return fitted;
}

HttpConnectionTable::Admission HttpConnectionTable::admit(Id id, const std::string& peer,
                                                          Clock::time_point now) {
  Admission admission;
  if (fromPeer(peer) >= perPeer_) {
    admission.evicted = idlest(&peer);
  } else if (entries_.size() >= total_) {
    admission.evicted = idlest(nullptr);
  }
  const bool full = fromPeer(peer) >= perPeer_ || entries_.size() >= total_;
  if (full && !admission.evicted) return admission;
  if (admission.evicted) remove(*admission.evicted);
  entries_[id] = Entry{peer, true, now};
  ++byPeer_[peer];
  admission.admitted = true;
  return admission;
}

void HttpConnectionTable::waiting(Id id, Clock::time_point now) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  it->second.waiting = true;
  it->second.since = now;
}

void HttpConnectionTable::busy(Id id) {
  const auto it = entries_.find(id);
  if (it != entries_.end()) it->second.waiting = false;
}

void HttpConnectionTable::remove(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const auto peer = byPeer_.find(it->second.peer);
  if (--peer->second == 0) byPeer_.erase(peer);
  entries_.erase(it);
}

size_t HttpConnectionTable::fromPeer(const std::string& peer) const {
  const auto it = byPeer_.find(peer);
  return it == byPeer_.end() ? 0 : it->second;
}

std::optional<HttpConnectionTable::Id> HttpConnectionTable::idlest(const std::string* peer) const {
  std::optional<Id> found;
  Clock::time_point oldest{};
  for (const auto& [id, entry] : entries_) {
    if (!entry.waiting || (peer != nullptr && entry.peer != *peer)) continue;
    // Ties (the same clock reading) go to the older id, the connection accepted first.
    if (!found || entry.since < oldest || (entry.since == oldest && id < *found)) {
      found = id;
      oldest = entry.since;
    }
  }
  return found;
}
