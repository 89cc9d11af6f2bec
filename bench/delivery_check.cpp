#include "delivery_check.h"

void initDeliveryCheck(DeliveryCheck& check, size_t receivers, size_t senders) {
  check.senders = senders;
  check.next.assign(receivers * senders, 0);
  check.faults = 0;
  check.firstFault.clear();
}

void recordDelivery(DeliveryCheck& check, size_t receiver, uint32_t sender, uint64_t seq) {
  if (sender >= check.senders || receiver * check.senders >= check.next.size()) {
    if (check.faults++ == 0) {
      check.firstFault = "client " + std::to_string(receiver) + " got a line of unknown sender " +
                         std::to_string(sender);
    }
    return;
  }
  uint64_t& expected = check.next[receiver * check.senders + sender];
  if (seq == expected) {
    ++expected;
    return;
  }
  if (check.faults++ == 0) {
    check.firstFault = "client " + std::to_string(receiver) + " got line " + std::to_string(seq) +
                       " of sender " + std::to_string(sender) + " where line " +
                       std::to_string(expected) + " was due";
  }
  // Resynchronise so that one lost line is one fault, not a fault for every line after it.
  if (seq > expected) expected = seq + 1;
}

Status verifyDeliveries(const DeliveryCheck& check, const std::vector<uint64_t>& sent,
                        const std::vector<size_t>& senderClient, bool selfEcho) {
  if (check.faults != 0) {
    return Status::failure(std::to_string(check.faults) +
                           " deliveries out of order or repeated; first: " + check.firstFault);
  }
  size_t receivers = check.senders == 0 ? 0 : check.next.size() / check.senders;
  uint64_t missing = 0;
  std::string first;
  for (size_t r = 0; r < receivers; ++r) {
    for (size_t s = 0; s < check.senders; ++s) {
      uint64_t owed = (senderClient[s] == r && !selfEcho) ? 0 : sent[s];
      uint64_t got = check.next[r * check.senders + s];
      if (got == owed) continue;
      missing += owed > got ? owed - got : got - owed;
      if (first.empty()) {
        first = "client " + std::to_string(r) + " has " + std::to_string(got) + " of " +
                std::to_string(owed) + " lines of sender " + std::to_string(s);
      }
    }
  }
  if (missing != 0) {
    return Status::failure(std::to_string(missing) + " deliveries missing; first: " + first);
  }
  return Status::success();
}

uint64_t expectedDeliveries(size_t receivers, const std::vector<uint64_t>& sent, bool selfEcho) {
  uint64_t total = 0;
  for (uint64_t lines : sent) total += lines * (selfEcho ? receivers : receivers - 1);
  return total;
}
