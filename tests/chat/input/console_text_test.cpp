// A Windows console's text for plain mode, read by read: nothing is lost or mangled where a
// read ends, and Ctrl-Z ends the input only where the console's own programs take it so.
#include "input/console_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<std::u16string> reads;
  std::string bytes;
  bool ended;
};

TEST(ChatConsoleText, ReadsToBytes) {
  const Case cases[] = {
      {"text", {u"hi \u03b4\r\n"}, "hi \xCE\xB4\r\n", false},
      {"a pair in one read", {u"\U0001F9EC\r\n"}, "\xF0\x9F\xA7\xAC\r\n", false},
      {"a pair cut between reads",
       {u"a\xD83E",
        u"\xDDEC"
        u"b"},
       "a\xF0\x9F\xA7\xAC"
       "b",
       false},
      {"lone surrogates",
       {u"\xDDEC"
        u"a\xD83E",
        u"b"},
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"Ctrl-Z on a line of its own", {u"last\r\n", u"\x1A\r\n", u"after"}, "last\r\n", true},
      {"Ctrl-Z first of all", {u"\x1A\r\n"}, "", true},
      {"Ctrl-Z after text in one read", {u"line\r\n\x1A\r\nmore"}, "line\r\n", true},
      {"Ctrl-Z inside a line",
       {u"a\x1A"
        u"b\r\n"},
       "a\x1A"
       "b\r\n",
       false},
      {"a read that starts with Ctrl-Z mid-line",
       {u"abc",
        u"\x1A"
        u"d\r\n"},
       "abc\x1A"
       "d\r\n",
       false},
  };
  for (const Case& c : cases) {
    ConsoleTextDecoder decoder;
    std::string out;
    for (const std::u16string& read : c.reads) decoder.feed(read, out);
    EXPECT_EQ(out, c.bytes) << c.name;
    EXPECT_EQ(decoder.ended(), c.ended) << c.name;
  }
}

}  // namespace
