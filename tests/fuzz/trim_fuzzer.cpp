// Trimming and the UTF-8 decoder under it, on arbitrary bytes, checked against a plain reference.
// Decoder: a valid code point is exactly the shortest encoding of a scalar value, from the front
// and from the back; anything else is one malformed byte. Trim: the result is a part of the
// input that neither starts nor ends with white space, everything removed is whole white-space
// code points, and trimming again changes nothing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "trim.h"
#include "utf8.h"
#include "utf8_reference.h"

namespace {

// A valid code point as the reference has it, or else one malformed byte.
FUZZ_NO_COVERAGE void checkDecoded(const DecodedCodePoint& cp,
                                   const std::optional<reference::CodePoint>& expected) {
  FUZZ_CHECK(cp.valid == expected.has_value());
  if (expected) {
    FUZZ_CHECK(cp.value == expected->value && cp.length == expected->length);
  } else {
    FUZZ_CHECK(cp.value == kReplacementChar && cp.length == 1);
  }
}

// The one suffix of `text` that is a whole encoding, if any: a lead byte can't be a continuation
// byte, so at most one can be.
FUZZ_NO_COVERAGE std::optional<reference::CodePoint> lastScalar(std::string_view text) {
  for (size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    const std::optional<reference::CodePoint> c =
        reference::firstScalar(text.substr(text.size() - n));
    if (c && c->length == n) return c;
  }
  return std::nullopt;
}

FUZZ_NO_COVERAGE bool startsWithWhiteSpace(std::string_view text) {
  const std::optional<reference::CodePoint> cp = reference::firstScalar(text);
  return cp && isUnicodeWhiteSpace(cp->value);
}

FUZZ_NO_COVERAGE bool endsWithWhiteSpace(std::string_view text) {
  const std::optional<reference::CodePoint> cp = lastScalar(text);
  return cp && isUnicodeWhiteSpace(cp->value);
}

FUZZ_NO_COVERAGE bool allWhiteSpace(std::string_view text) {
  return reference::allScalars(text, [](char32_t c) { return isUnicodeWhiteSpace(c); });
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The decoder at every offset, from the front and from the back.
  for (size_t i = 0; i < text.size(); ++i) {
    checkDecoded(decodeFirst(text.substr(i)), reference::firstScalar(text.substr(i)));
    checkDecoded(decodeLast(text.substr(0, i + 1)), lastScalar(text.substr(0, i + 1)));
  }

  const std::string_view trimmed = trim(text);
  FUZZ_CHECK(trimmed.data() >= text.data() &&
             trimmed.data() + trimmed.size() <= text.data() + text.size());
  const auto front = static_cast<size_t>(trimmed.data() - text.data());
  FUZZ_CHECK(allWhiteSpace(text.substr(0, front)));
  FUZZ_CHECK(allWhiteSpace(text.substr(front + trimmed.size())));
  FUZZ_CHECK(!startsWithWhiteSpace(trimmed) && !endsWithWhiteSpace(trimmed));
  const std::string_view again = trim(trimmed);
  FUZZ_CHECK(again.data() == trimmed.data() && again.size() == trimmed.size());
  return 0;
}
