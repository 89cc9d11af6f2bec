// Exactly-once, in-order delivery: every receiver must see each sender's lines as 0, 1, 2, ...
// with nothing skipped, repeated or reordered, and in the end all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

struct DeliveryCheck {
  size_t senders = 0;
  std::vector<uint64_t> next;  // receiver * senders + sender: the sequence number expected next
  uint64_t faults = 0;
  std::string firstFault;
};

void initDeliveryCheck(DeliveryCheck& check, size_t receivers, size_t senders);

// Records one received line; a line out of turn counts as a fault (the first one is described).
void recordDelivery(DeliveryCheck& check, size_t receiver, uint32_t sender, uint64_t seq);

// Whether every receiver has had all `sent[s]` lines of every sender s. A sender's own lines
// come back to it only where the relay echoes them (`selfEcho`); `senderClient[s]` is the
// receiver index of sender s.
Status verifyDeliveries(const DeliveryCheck& check, const std::vector<uint64_t>& sent,
                        const std::vector<size_t>& senderClient, bool selfEcho);

// How many deliveries the relay owes in total for `sent`.
uint64_t expectedDeliveries(size_t receivers, const std::vector<uint64_t>& sent, bool selfEcho);
