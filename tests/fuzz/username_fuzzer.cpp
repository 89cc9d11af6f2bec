// User names from arbitrary address texts. Every name is one of the eight emoji, one of the eight
// symbols, "_" and four upper-case hex digits: seven code points, 10 to 12 bytes of valid UTF-8,
// with no bar, white space, minus sign or line end, so it stands unchanged in any line. The hash
// is 31 * hash + code point over the text read as UTF-8, each malformed byte counting as U+FFFD;
// the digits are the last four of its "%08X" text (for a negative hash a minus sign and the
// magnitude), and those digits' last two tell the emoji and the symbol.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "trim.h"
#include "username.h"
#include "utf8_reference.h"

namespace {

constexpr std::array<char32_t, 8> kEmojis = {0x1F9EC, 0x26A1,  0x1F6F8, 0x1F9E0,
                                             0x1F680, 0x1F47E, 0x1F4BB, 0x1F310};
constexpr std::array<char32_t, 8> kSymbols = {0x039E, 0x03BB, 0x03A9, 0x03C8,
                                              0x03A3, 0x2207, 0x03C0, 0x03B4};

FUZZ_NO_COVERAGE uint64_t referenceHash(std::string_view text) {
  uint64_t hash = 0;
  while (!text.empty()) {
    const std::optional<reference::CodePoint> cp = reference::firstScalar(text);
    hash = hash * 31 + (cp ? cp->value : 0xFFFD);
    text.remove_prefix(cp ? cp->length : 1);
  }
  return hash;
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view addr(reinterpret_cast<const char*>(data), size);
  const std::string name = genUsername(addr);

  FUZZ_CHECK(name.size() >= 10 && name.size() <= 12);
  std::vector<char32_t> codePoints;
  for (std::string_view rest = name; !rest.empty();) {
    const std::optional<reference::CodePoint> cp = reference::firstScalar(rest);
    FUZZ_CHECK(cp.has_value());
    codePoints.push_back(cp->value);
    rest.remove_prefix(cp->length);
  }
  FUZZ_CHECK(codePoints.size() == 7);
  for (char32_t c : codePoints) {
    FUZZ_CHECK(c != '|' && c != '-' && c != '\n' && c != '\r' && !isUnicodeWhiteSpace(c));
  }

  const uint64_t hash = referenceHash(addr);
  FUZZ_CHECK(usernameHash(addr) == static_cast<int64_t>(hash));
  const uint64_t magnitude = static_cast<int64_t>(hash) < 0 ? 0 - hash : hash;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string digits = {kHex[magnitude >> 12 & 0xF], kHex[magnitude >> 8 & 0xF],
                              kHex[magnitude >> 4 & 0xF], kHex[magnitude & 0xF]};
  FUZZ_CHECK(name.substr(name.size() - 5) == "_" + digits);
  const uint64_t lastTwo = magnitude & 0xFF;
  FUZZ_CHECK(codePoints[0] == kEmojis[lastTwo % 8]);
  FUZZ_CHECK(codePoints[1] == kSymbols[lastTwo / 8 % 8]);

  // The same text, anywhere in memory, gives the same name.
  FUZZ_CHECK(genUsername(std::string(addr)) == name);
  return 0;
}
