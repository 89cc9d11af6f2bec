#include "session_limits.h"

SessionCounter::Verdict SessionCounter::tryAdd(const std::string& address) {
  if (count_ >= total_) return Verdict::gatewayFull;
  size_t& mine = byAddress_[address];
  if (mine >= perAddress_) return Verdict::addressFull;
  ++mine;
  ++count_;
  return Verdict::admitted;
}

void SessionCounter::remove(const std::string& address) {
  const auto it = byAddress_.find(address);
  if (it == byAddress_.end()) return;
  --count_;
  if (--it->second == 0) byAddress_.erase(it);
}
