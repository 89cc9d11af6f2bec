// Reads cut where a fuzz input's settings byte says: the same bytes, fed in pieces of 1 to
// `longest` bytes whose lengths follow from `seed`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"

template <typename Feed>
FUZZ_NO_COVERAGE void feedInReads(std::string_view bytes, uint8_t seed, size_t longest, Feed feed) {
  uint32_t state = seed * 2654435761u + 1;
  for (size_t at = 0; at < bytes.size();) {
    state = state * 1103515245u + 12345u;
    const size_t length = 1 + (state >> 16) % longest;
    feed(bytes.substr(at, length));
    at += length;
  }
}
