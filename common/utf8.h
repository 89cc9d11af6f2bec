// UTF-8 decoding as the server reads client text: malformed input is never an error, it decodes
// one byte at a time to U+FFFD.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedCodePoint {
  char32_t value;  // U+FFFD for a malformed sequence
  size_t length;   // bytes consumed: the sequence's length, or 1 when malformed
  bool valid;
};

// Decodes the code point that starts at the front of `text`, which must not be empty.
DecodedCodePoint decodeFirst(std::string_view text);

// Decodes the code point that ends at the back of `text`, which must not be empty. A byte that
// is not the end of a valid sequence decodes as malformed, with length 1.
DecodedCodePoint decodeLast(std::string_view text);
