// How many chat sessions the gateway keeps: at most so many from one address and so many in
// all, so that one visitor (or one script) can't take every relay connection or descriptor.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class SessionCounter {
 public:
  SessionCounter(size_t perAddress, size_t total) : perAddress_(perAddress), total_(total) {}

  enum class Verdict { admitted, addressFull, gatewayFull };

  // Counts a new session from `address` (an IP address as text) when both limits allow it.
  Verdict tryAdd(const std::string& address);
  // A session from `address` has ended.
  void remove(const std::string& address);

  size_t total() const { return count_; }

 private:
  size_t perAddress_;
  size_t total_;
  size_t count_ = 0;
  std::map<std::string, size_t> byAddress_;
};
