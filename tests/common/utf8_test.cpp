// The one UTF-8 decoder and encoder: every malformed form decodes one byte at a time to U+FFFD,
// and encoded surrogates pass only where WTF-8 is asked for.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace {

TEST(Utf8, DecodesTheFirstCodePointOrOneMalformedByte) {
  const struct {
    const char* what;
    std::string bytes;
    char32_t value;
    size_t length;
    bool valid;
  } cases[] = {
      {"ASCII", "a!", U'a', 1, true},
      {"two bytes", "\xC3\xA9x", 0xE9, 2, true},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"the last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kReplacementChar, 1, false},
      {"overlong slash", "\xC0\xAF", kReplacementChar, 1, false},
      {"overlong three bytes", "\xE0\x80\xAF", kReplacementChar, 1, false},
      {"lone continuation byte", "\x80", kReplacementChar, 1, false},
      {"cut short", "\xE2\x82", kReplacementChar, 1, false},
      {"lead byte then ASCII", "\xE2x\xAC", kReplacementChar, 1, false},
      {"0xFF", "\xFF", kReplacementChar, 1, false},
      {"encoded surrogate", "\xED\xA0\x80", kReplacementChar, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DecodedCodePoint cp = decodeFirst(c.bytes);
    EXPECT_EQ(cp.value, c.value);
    EXPECT_EQ(cp.length, c.length);
    EXPECT_EQ(cp.valid, c.valid);
  }
}

TEST(Utf8, Wtf8TakesEncodedSurrogatesButNoOtherMalformedForm) {
  for (const auto& [bytes, value] :
       {std::pair<std::string, char32_t>{"\xED\xA0\x80", 0xD800}, {"\xED\xBF\xBF", 0xDFFF}}) {
    const DecodedCodePoint cp = decodeFirst(bytes, Surrogates::accepted);
    EXPECT_TRUE(cp.valid);
    EXPECT_EQ(cp.value, value);
    EXPECT_EQ(cp.length, 3u);
  }
  // Still refused: the overlong and out-of-range forms.
  for (const std::string bytes : {"\xC0\xAF", "\xF4\x90\x80\x80", "\xE0\x80\xAF"}) {
    EXPECT_FALSE(decodeFirst(bytes, Surrogates::accepted).valid);
  }
}

TEST(Utf8, DecodesTheLastCodePoint) {
  EXPECT_EQ(decodeLast("a\xF0\x9F\x98\x80").value, 0x1F600u);
  EXPECT_EQ(decodeLast("a\xF0\x9F\x98\x80").length, 4u);
  // A sequence cut at its front is malformed from its last byte back, one byte at a time.
  const DecodedCodePoint cut = decodeLast("\x9F\x98\x80");
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.length, 1u);
}

TEST(Utf8, EncodesEachLengthAndSurrogatesAsWtf8) {
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendCodePoint(out, c.c);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << static_cast<unsigned long>(c.c);
    if (!isSurrogate(c.c)) {
      EXPECT_EQ(decodeFirst(c.bytes).value, c.c);
    }
  }
}

}  // namespace
