// A deliberately plain UTF-8 reference for the fuzz targets' invariants, sharing no code with the
// decoders under test: bytes are a code point's encoding exactly when they equal its shortest
// UTF-8 form.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "fuzz_check.h"

namespace reference {

FUZZ_NO_COVERAGE inline bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

struct Encoded {
  char bytes[4];
  size_t length;
  std::string_view view() const { return {bytes, length}; }
};

// The shortest UTF-8 form of `c`, at most U+10FFFF; a surrogate gets the three bytes that WTF-8
// gives it.
FUZZ_NO_COVERAGE inline Encoded encode(char32_t c) {
  const auto byte = [](char32_t b) { return static_cast<char>(b); };
  if (c < 0x80) return {{byte(c)}, 1};
  if (c < 0x800) return {{byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))}, 2};
  if (c < 0x10000) {
    return {{byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))}, 3};
  }
  return {{byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
           byte(0x80 | (c & 0x3F))},
          4};
}

// The code point (surrogates included) whose shortest form `bytes` is, if there is one.
FUZZ_NO_COVERAGE inline std::optional<char32_t> codePointOf(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  static constexpr unsigned char kLeadPayload[] = {0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(bytes[0]) & kLeadPayload[bytes.size() - 1];
  for (size_t i = 1; i < bytes.size(); ++i) {
    c = c << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  if (c > 0x10FFFF || encode(c).view() != bytes) return std::nullopt;
  return c;
}

struct CodePoint {
  char32_t value;
  size_t length;
};

// The Unicode scalar value (no surrogate) encoded at the front of `text`, if any. A lead byte
// fixes the length, so at most one length can fit.
FUZZ_NO_COVERAGE inline std::optional<CodePoint> firstScalar(std::string_view text) {
  for (size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    const std::optional<char32_t> c = codePointOf(text.substr(0, n));
    if (c && !isSurrogate(*c)) return CodePoint{*c, n};
  }
  return std::nullopt;
}

// Whether `text` is a sequence of whole scalar values that all satisfy `pred`.
template <typename Pred>
FUZZ_NO_COVERAGE bool allScalars(std::string_view text, Pred pred) {
  while (!text.empty()) {
    const std::optional<CodePoint> cp = firstScalar(text);
    if (!cp || !pred(cp->value)) return false;
    text.remove_prefix(cp->length);
  }
  return true;
}

}  // namespace reference
