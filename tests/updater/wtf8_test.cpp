// Windows names to 8-bit text and back, unpaired surrogates included.
#include <gtest/gtest.h>

#include <string>

#include "wtf8.h"

namespace {

TEST(Wtf8, ValidUtf16BecomesUtf8AndBack) {
  const std::u16string name = u"C:\\Programme\\\u00E9\u20AC\\\U0001F600 q.exe";
  const std::string bytes = wtf8FromUtf16(name);
  EXPECT_EQ(bytes, "C:\\Programme\\\xC3\xA9\xE2\x82\xAC\\\xF0\x9F\x98\x80 q.exe");
  EXPECT_EQ(utf16FromWtf8(bytes), name);
}

TEST(Wtf8, UnpairedSurrogatesSurviveTheRoundTrip) {
  for (const std::u16string& name :
       {std::u16string{u'a', char16_t(0xD800), u'b'}, std::u16string{char16_t(0xDC00)},
        std::u16string{char16_t(0xDBFF), char16_t(0xDBFF), char16_t(0xDFFF)}}) {
    EXPECT_EQ(utf16FromWtf8(wtf8FromUtf16(name)), name);
  }
  EXPECT_EQ(wtf8FromUtf16(std::u16string{char16_t(0xD800)}), "\xED\xA0\x80");
}

TEST(Wtf8, MalformedBytesBecomeReplacementCharacters) {
  EXPECT_EQ(utf16FromWtf8("a\xFF"
                          "b"),
            u"a\uFFFDb");
  EXPECT_EQ(utf16FromWtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(utf16FromWtf8("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
}

}  // namespace
