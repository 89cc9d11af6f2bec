#include <gtest/gtest.h>

#include <string>

#include "screen/safe_text.h"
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

// Characters that take no room and show nothing, above all those that reorder a line, show as
// their code: a line can't display reversed or hide what it holds.
TEST(SafeText, InvisibleAndBidirectionalFormatCharactersShowTheirCode) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"abc \u202Egnp.exe", "abc <U+202E>gnp.exe"},  // right-to-left override
      {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>"},
      {"\u200E\u200F\u061C", "<U+200E><U+200F><U+061C>"},  // the marks
      {"ad\u200Bmin\u2060\uFEFF\u00AD", "ad<U+200B>min<U+2060><U+FEFF><U+00AD>"},
      {"line\u2028sep\u2029", "line<U+2028>sep<U+2029>"},
      {"\U000E0041\U000E0001", "<U+E0041><U+E0001>"},  // tags alone hide text
      {"\U000E0000\U000E0010", "<U+E0000><U+E0010>"},  // and the rest of their block
      // What text needs stays: joiners in scripts and emoji, and the flags' tag sequences.
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
      {"\U0001F3F4\x01\U000E0067", "\U0001F3F4\u2401<U+E0067>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(safeForTerminal(c.in), c.out);
  }
}

// Plain mode on a terminal: the server's lines, cut anywhere between reads, come out as the
// whole text would, line feeds kept.
TEST(SafeText, AStreamCutAnywhereGivesTheSameText) {
  const std::string stream =
      "[USERNAME]\U0001F9EC\u03B4_6178\n\U0001F680\u039E_A484|\x1b[2J \u202Ehi \xE2\x82\n";
  const std::string whole = safeForTerminal(stream, true);
  EXPECT_EQ(whole,
            "[USERNAME]\U0001F9EC\u03B4_6178\n\U0001F680\u039E_A484|\u241B[2J <U+202E>hi "
            "\uFFFD\uFFFD\n");
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= stream.size(); cut2 += 3) {
      SafeTerminalStream safe;
      std::string out = safe.feed(stream.substr(0, cut));
      out += safe.feed(stream.substr(cut, cut2 - cut));
      out += safe.feed(stream.substr(cut2));
      out += safe.finish();
      ASSERT_EQ(out, whole) << cut << " " << cut2;
    }
  }
  // A character that never ends still shows, once the stream is over.
  SafeTerminalStream safe;
  EXPECT_EQ(safe.feed("a\xF0\x9F"), "a");
  EXPECT_EQ(safe.finish(), "\uFFFD\uFFFD");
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
