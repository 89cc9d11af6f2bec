#include "utf16.h"

namespace {

// Hands the UTF-16 units of `text` to `put` one by one; stops early when `put` returns false.
template <typename Put>
bool forEachUnit(std::string_view text, Surrogates surrogates, Put put) {
  while (!text.empty()) {
    const DecodedCodePoint cp = decodeFirst(text, surrogates);
    text.remove_prefix(cp.length);
    if (cp.value < 0x10000) {
      if (!put(static_cast<char16_t>(cp.value))) return false;
      continue;
    }
    const char32_t above = cp.value - 0x10000;
    if (!put(static_cast<char16_t>(0xD800 + (above >> 10))) ||
        !put(static_cast<char16_t>(0xDC00 + (above & 0x3FF)))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view text, Surrogates surrogates) {
  std::u16string out;
  out.reserve(text.size());
  forEachUnit(text, surrogates, [&](char16_t unit) {
    out.push_back(unit);
    return true;
  });
  return out;
}

std::optional<size_t> utf16FromUtf8Into(std::string_view text, std::span<char16_t> out,
                                        Surrogates surrogates) {
  size_t used = 0;
  const bool fits = forEachUnit(text, surrogates, [&](char16_t unit) {
    if (used == out.size()) return false;
    out[used++] = unit;
    return true;
  });
  if (!fits) return std::nullopt;
  return used;
}

std::string utf8FromUtf16(std::u16string_view text, Surrogates surrogates) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isSurrogate(c) && surrogates == Surrogates::rejected) {
      c = kReplacementChar;
    }
    appendCodePoint(out, c);
  }
  return out;
}
