// UTF-8 and WTF-8 <-> UTF-16 (common/utf16, over the shared decoder). The input is read twice:
// as UTF-16 units (little endian) and as bytes.
// - Any UTF-16 text survives UTF-16 -> WTF-8 -> UTF-16 unchanged; its WTF-8 is well formed (every
//   code point in its shortest form, no surrogate pair written as two surrogates), and is plain
//   UTF-8 when the UTF-16 was valid. Its strict UTF-8 is the same but for U+FFFD in place of
//   each unpaired surrogate, so it is always valid UTF-8.
// - Any bytes convert to UTF-16 without harm; well-formed WTF-8 survives WTF-8 -> UTF-16 -> WTF-8,
//   and valid UTF-8 the same in strict mode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "utf16.h"
#include "utf8_reference.h"

namespace {

FUZZ_NO_COVERAGE bool isHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
FUZZ_NO_COVERAGE bool isLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string wtf8FromUtf16(std::u16string_view units) {
  return utf8FromUtf16(units, Surrogates::accepted);
}

std::u16string utf16FromWtf8(std::string_view bytes) {
  return utf16FromUtf8(bytes, Surrogates::accepted);
}

// Well-formed WTF-8: whole shortest-form code points, surrogates allowed, but no high surrogate
// directly followed by a low one (that pair is one code point and is written as such).
// `hasSurrogates` tells whether any surrogate appeared.
FUZZ_NO_COVERAGE bool isWellFormedWtf8(std::string_view text, bool& hasSurrogates) {
  hasSurrogates = false;
  bool afterHigh = false;
  while (!text.empty()) {
    std::optional<char32_t> c;
    size_t n = 0;
    while (!c && n < 4 && n < text.size()) c = reference::codePointOf(text.substr(0, ++n));
    if (!c) return false;
    if (afterHigh && isLow(*c)) return false;
    afterHigh = isHigh(*c);
    hasSurrogates |= reference::isSurrogate(*c);
    text.remove_prefix(n);
  }
  return true;
}

// The UTF-8 of UTF-16, code point by code point; nullopt for an unpaired surrogate, or with
// `replace` U+FFFD in its place.
FUZZ_NO_COVERAGE std::optional<std::string> utf8OfUtf16(std::u16string_view units,
                                                        bool replace = false) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (isHigh(c) && i + 1 < units.size() && isLow(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (reference::isSurrogate(c)) {
      if (!replace) return std::nullopt;
      c = 0xFFFD;
    }
    out += reference::encode(c).view();
  }
  return out;
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2)
    units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  const std::string wtf8 = wtf8FromUtf16(units);
  FUZZ_CHECK(utf16FromWtf8(wtf8) == units);
  bool hasSurrogates = false;
  FUZZ_CHECK(isWellFormedWtf8(wtf8, hasSurrogates));
  const std::optional<std::string> utf8 = utf8OfUtf16(units);
  FUZZ_CHECK(utf8.has_value() != hasSurrogates);
  if (utf8) FUZZ_CHECK(wtf8 == *utf8);
  const std::string strict = utf8FromUtf16(units);
  FUZZ_CHECK(strict == *utf8OfUtf16(units, true));
  FUZZ_CHECK(utf8FromUtf16(utf16FromUtf8(strict)) == strict);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string fromBytes = utf16FromWtf8(bytes);
  FUZZ_CHECK(fromBytes.size() <= bytes.size());
  FUZZ_CHECK(utf16FromWtf8(wtf8FromUtf16(fromBytes)) == fromBytes);
  if (isWellFormedWtf8(bytes, hasSurrogates)) {
    FUZZ_CHECK(wtf8FromUtf16(fromBytes) == bytes);
    if (!hasSurrogates) FUZZ_CHECK(utf8FromUtf16(utf16FromUtf8(bytes)) == bytes);
  }
  return 0;
}
