#include "utf8.h"

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr DecodedCodePoint kMalformed{kReplacementChar, 1, false};

}  // namespace

DecodedCodePoint decodeFirst(std::string_view text, Surrogates surrogates) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {b0, 1, true};

  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC0 && b0 <= 0xDF) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return kMalformed;
  }
  if (text.size() < length) return kMalformed;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!isContinuation(b)) return kMalformed;
    value = (value << 6) | (b & 0x3F);
  }
  const bool refusedSurrogate = isSurrogate(value) && surrogates == Surrogates::rejected;
  if (value < minimum || refusedSurrogate || value > 0x10FFFF) return kMalformed;
  return {value, length, true};
}

DecodedCodePoint decodeLast(std::string_view text) {
  // A valid sequence has exactly one lead byte, so at most one length can end here validly.
  for (size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const DecodedCodePoint cp = decodeFirst(text.substr(text.size() - length));
    if (cp.valid && cp.length == length) return cp;
  }
  return kMalformed;
}

void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
