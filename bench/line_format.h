// The bench's own chat lines. Each carries who sent it, its place in that sender's stream and
// the sender's monotonic clock at the moment of sending, so a receiver can check order and
// measure latency without any state shared with the sender. The relay under test puts its own
// prefix in front (a user name and a bar, "[SELF]", "<user5> "); the payload starts at the
// first '#', which none of those prefixes contain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kPayloadMarker = '#';

struct BenchLine {
  uint32_t sender = 0;
  uint64_t seq = 0;
  uint64_t stampNs = 0;  // CLOCK_MONOTONIC of the sending process
  bool probe = false;    // sent at a Poisson moment to sample latency
};

// Appends one line, padded to about `targetBytes` including its line feed.
void appendBenchLine(std::string& out, const BenchLine& line, size_t targetBytes);

// Where the next payload starts in `received` at or after `from`, or npos.
size_t findPayload(std::string_view received, size_t from);

// Decodes a payload that starts at `payload[0]`; false when it is damaged.
bool parsePayload(std::string_view payload, BenchLine& line);

// Finds and decodes the payload in one received line (without its line feed). Lines that carry
// no payload, such as join announcements, give false.
bool parseBenchLine(std::string_view received, BenchLine& line);
