#include <gtest/gtest.h>

#include <string>

#include "trim.h"

namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"hello", "hello"},
      {"  hello\r\n", "hello"},
      {"\t\v\f hi there \r", "hi there"},
      {"\r\n", ""},
      {" \t \r", ""},
      {"", ""},
      {"\xC2\x85"
       "x\xC2\xA0",
       "x"},  // U+0085, U+00A0
      {"\xE3\x80\x80"
       "x\xE2\x80\x8A\xE2\x80\xA8",
       "x"},  // U+3000, U+200A, U+2028
      {"\xE1\x9A\x80"
       "x\xE2\x81\x9F",
       "x"},                               // U+1680, U+205F
      {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},  // U+200B is not white space
      {"in  side", "in  side"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.out);
  }
}

TEST(Trim, InvalidUtf8StopsTheTrim) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\xA0"
       "DISCOVER",
       "\xA0"
       "DISCOVER"},  // a lone continuation byte is no NBSP
      {"DISCOVER\xA0", "DISCOVER\xA0"},
      {" \xFF"
       " x \xFF ",
       "\xFF"
       " x \xFF"},
      {"x\xE2\x80 ", "x\xE2\x80"},   // a cut-short sequence, then a space
      {"x \xE2\xC2\x85", "x \xE2"},  // NEL goes, the stray lead byte stays
      {"\xC0\xA0"
       "x",
       "\xC0\xA0"
       "x"},                                                         // overlong space
      {std::string("DISCOVER\0", 9), std::string("DISCOVER\0", 9)},  // NUL is not white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.out);
  }
}

}  // namespace
