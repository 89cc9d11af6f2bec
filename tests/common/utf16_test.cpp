// UTF-8 and WTF-8 <-> UTF-16: Windows names with unpaired surrogates survive the round trip as
// WTF-8; in plain UTF-8 they become U+FFFD, as malformed bytes do on the way back.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "utf16.h"

namespace {

TEST(Utf16, ValidUtf16BecomesUtf8AndBack) {
  const std::u16string name = u"C:\\Programme\\\u00E9\u20AC\\\U0001F600 q.exe";
  const std::string bytes = "C:\\Programme\\\xC3\xA9\xE2\x82\xAC\\\xF0\x9F\x98\x80 q.exe";
  for (Surrogates mode : {Surrogates::rejected, Surrogates::accepted}) {
    EXPECT_EQ(utf8FromUtf16(name, mode), bytes);
    EXPECT_EQ(utf16FromUtf8(bytes, mode), name);
  }
}

TEST(Utf16, UnpairedSurrogatesSurviveAsWtf8AndBecomeReplacementsOtherwise) {
  for (const std::u16string& name :
       {std::u16string{u'a', char16_t(0xD800), u'b'}, std::u16string{char16_t(0xDC00)},
        std::u16string{char16_t(0xDBFF), char16_t(0xDBFF), char16_t(0xDFFF)}}) {
    EXPECT_EQ(utf16FromUtf8(utf8FromUtf16(name, Surrogates::accepted), Surrogates::accepted), name);
  }
  const std::u16string lone{u'a', char16_t(0xD800)};
  EXPECT_EQ(utf8FromUtf16(lone, Surrogates::accepted), "a\xED\xA0\x80");
  EXPECT_EQ(utf8FromUtf16(lone), "a\xEF\xBF\xBD");
  EXPECT_EQ(utf16FromUtf8("a\xED\xA0\x80"), u"a\uFFFD\uFFFD\uFFFD");
}

TEST(Utf16, MalformedBytesBecomeOneReplacementEach) {
  EXPECT_EQ(utf16FromUtf8("a\xFF"
                          "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf16FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(utf16FromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
}

TEST(Utf16, IntoABufferOnlyWhenEverythingFits) {
  std::array<char16_t, 3> buffer{};
  // An emoji is two units: "a" and it take all three.
  ASSERT_EQ(utf16FromUtf8Into("a\xF0\x9F\x98\x80", buffer), std::optional<size_t>(3));
  EXPECT_EQ(std::u16string(buffer.data(), 3), u"a\U0001F600");
  EXPECT_EQ(utf16FromUtf8Into("ab\xF0\x9F\x98\x80", buffer), std::nullopt);
  EXPECT_EQ(utf16FromUtf8Into("", buffer), std::optional<size_t>(0));
}

}  // namespace
