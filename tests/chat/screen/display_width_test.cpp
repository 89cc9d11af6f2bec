#include <gtest/gtest.h>

#include <string>

#include "screen/display_width.h"

namespace {

TEST(DisplayWidth, CodePoints) {
  const struct {
    char32_t c;
    int width;
  } cases[] = {
      {U'A', 1},    {0x03A9, 1},  {0x2207, 1},   // Latin, Greek, nabla
      {0x0301, 0},  {0x20D7, 0},  {0x200B, 0},   // combining marks, zero-width space
      {0x200D, 0},  {0xFE0F, 0},  {0xE0100, 0},  // joiner, variation selectors
      {0x1160, 0},  {0x11A8, 0},                 // medial and final Hangul jamo
      {0x4E00, 2},  {0x3042, 2},  {0xAC00, 2},   // CJK, kana, Hangul syllables
      {0xD7A3, 2},  {0xD7A4, 1},  {0xFF21, 2},   // last syllable, beyond, fullwidth A
      {0x3000, 2},  {0x20000, 2},                // ideographic space, CJK extension B
      {0x1F600, 2}, {0x1F9EC, 2}, {0x26A1, 2},   // emoji, the server's 🧬 and ⚡
      {0x1F321, 1}, {0x2764, 1},  {0x263A, 1},   // pictographs shown as text by default
      {0x1F1EB, 1}, {0xFFFD, 1},                 // regional indicator, replacement
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(codePointWidth(c.c), c.width);
  }
}

TEST(DisplayWidth, Texts) {
  const struct {
    std::string text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"hello", 5},
      {"\u03B1\u03B2\u03B3", 3},                          // Greek
      {"e\u0301", 1},                                     // e + combining acute
      {"\u65E5\u672C", 4},                                // 日本
      {"\uD55C\uAD6D\uC5B4", 6},                          // 한국어
      {"\u1112\u1161\u11AB", 2},                          // 한 from conjoining jamo
      {"\U0001F600", 2},                                  // 😀
      {"\u2764", 1},                                      // ❤ as text
      {"\u2764\uFE0F", 2},                                // ❤️ with VS16
      {"a\uFE0F", 1},                                     // VS16 widens no letter
      {"\U0001F44D\U0001F3FD", 2},                        // 👍🏽 skin tone
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // 👨‍👩‍👧 family
      {"\u2764\uFE0F\u200D\U0001F525", 2},                // ❤️‍🔥
      {"\U0001F1EB\U0001F1F7", 2},                        // 🇫🇷 flag
      {"a\u200Bb", 2},                                    // zero-width space
      {"\U0001F9EC\u03B4_6178", 8},                       // a user name
      {"\xFF\xFE", 2},                                    // malformed bytes: one each
      {"a\xE2\x82", 3},                                   // cut-short sequence
      {"\xED\xA0\x80", 3},                                // encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(displayWidth(c.text), c.width);
  }
}

TEST(DisplayWidth, ClusterIsWhatTheCursorStepsOver) {
  const struct {
    std::string text;
    size_t length;
    int width;
  } cases[] = {
      {"ab", 1, 1},
      {"e\u0301\u0302x", 5, 1},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467x", 18, 2},
      {"\u2764\uFE0Fx", 6, 2},
      {"\U0001F1EB\U0001F1F7\U0001F1EB", 8, 2},  // a flag, then a lone indicator
      {"a\u200D\U0001F600", 4, 1},               // a joiner after a letter joins nothing
      {"\xFF\x80", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Cluster cluster = firstCluster(c.text);
    EXPECT_EQ(cluster.length, c.length);
    EXPECT_EQ(cluster.width, c.width);
  }
}

}  // namespace
