#include <gtest/gtest.h>

#include <string>

#include "safe_text.h"
#include "utf8.h"

namespace {

TEST(SafeText, ControlsBecomeVisiblePlaceholders) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text, \u00E9\U0001F600", "plain text, \u00E9\U0001F600"},
      {"tab\tstays", "tab\tstays"},
      {"\x1b[2J\x1b[H", "\u241B[2J\u241B[H"},        // clear screen
      {"\x1b]0;owned\x07", "\u241B]0;owned\u2407"},  // window title
      {"a\rb\nc", "a\u240Db\u240Ac"},                // no overprinting, no line break
      {std::string("\0x", 2), "\u2400x"},            // NUL
      {"\x7f", "\u2421"},                            // DEL
      {"\xC2\x9B"
       "31m\xC2\x85",
       "\u2426"
       "31m\u2426"},                             // C1 CSI and NEL
      {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},  // NBSP and © are not C1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(safeForTerminal(c.in), c.out);
  }
}

TEST(SafeText, InvalidUtf8BecomesReplacementCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\xFF", "\uFFFD"},
      {"\x9B", "\uFFFD"},                                // a raw C1 byte is no character at all
      {"a\xE2\x82", "a\uFFFD\uFFFD"},                    // cut short: one per byte
      {"\xC0\xAF", "\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82x\xE2\x82\xAC", "\uFFFD\uFFFDx\u20AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(safeForTerminal(c.in), c.out);
  }
}

// Every one- and two-byte input, and each of those before a multi-byte character: whatever
// comes in, what goes out is valid UTF-8 without a control but tab.
TEST(SafeText, NothingHarmfulComesOutOfAnyShortInput) {
  auto check = [](const std::string& in) {
    const std::string out = safeForTerminal(in);
    std::string_view rest = out;
    while (!rest.empty()) {
      const DecodedCodePoint cp = decodeFirst(rest);
      ASSERT_TRUE(cp.valid) << testing::PrintToString(in);
      const char32_t c = cp.value;
      ASSERT_TRUE(c == '\t' || (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)))
          << testing::PrintToString(in);
      rest.remove_prefix(cp.length);
    }
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b)};
      check(in);
      check(in + "\xE2\x82\xAC");
    }
  }
}

}  // namespace
