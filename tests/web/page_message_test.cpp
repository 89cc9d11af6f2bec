#include "page_message.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(WebPageMessage, MapsEachKindOfServerLine) {
  struct Case {
    std::string line;
    const char* message;  // null: none
  };
  const Case cases[] = {
      {"[USERNAME]\U0001F9EC\u03B4_6178", R"({"type":"name","name":"🧬δ_6178"})"},
      {"[SYSTEM]\U0001F9EC\u03B4_6178 joined QUORV server",
       R"({"type":"system","text":"🧬δ_6178 joined QUORV server"})"},
      {"", nullptr},  // the empty line after each system line
      {"[SELF]hello | there", R"({"type":"self","text":"hello | there"})"},
      {"\U0001F6F8\u03A3_ECE2|hi|with bars",
       R"({"type":"chat","name":"🛸Σ_ECE2","text":"hi|with bars"})"},
      {"\U0001F6F8\u03A3_ECE2|[SYSTEM]fake",
       R"({"type":"chat","name":"🛸Σ_ECE2","text":"[SYSTEM]fake"})"},
      {"no name|here", R"({"type":"other","text":"no name|here"})"},
      {"say \"hi\" \\ <b>", R"({"type":"other","text":"say \"hi\" \\ <b>"})"},
      {"\x1b[31m\t\r\x7f", R"({"type":"other","text":"\u001b[31m\u0009\u000d\u007f"})"},
      {"bad \xff\xfe \xc3 end \xe2\x82", R"({"type":"other","text":"bad �� � end ��"})"},
      {std::string("nul\0byte", 8), R"({"type":"other","text":"nul\u0000byte"})"},
  };
  for (const Case& c : cases) {
    const auto message = pageMessageForLine(c.line);
    if (c.message == nullptr) {
      EXPECT_FALSE(message) << c.line;
    } else {
      ASSERT_TRUE(message) << c.line;
      EXPECT_EQ(*message, c.message);
    }
  }
}

TEST(WebPageMessage, KeepsValidUtf8AndReplacesEachBadByte) {
  const std::string valid = "A \u00e9 \u65e5 \U0001F389 \u202e";
  EXPECT_EQ(toValidUtf8(valid), valid);
  // Overlong, a surrogate, beyond U+10FFFF, a stray continuation byte.
  EXPECT_EQ(toValidUtf8("\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\x80"),
            "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD\uFFFD|\uFFFD");
}

// The message is built in one pass over the line; it must say exactly what making the text
// valid and then escaping it says, whatever bytes the line holds.
TEST(WebPageMessage, OnePassTextIsTheValidatedTextEscaped) {
  std::mt19937 random(20);
  const std::string pieces[] = {"a",
                                "\"",
                                "\\",
                                "\x1b",
                                "\x7f",
                                "\xff",
                                "\xc3",
                                "\xa9",
                                "\xe2\x82",
                                "\xac",
                                "\xf0\x9f\x8e\x89",
                                "\xed\xa0\x80",
                                "|"};
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = static_cast<int>(random() % 12); n > 0; --n) {
      text += random() % 3 == 0 ? std::string(1, static_cast<char>(random() % 256))
                                : pieces[random() % std::size(pieces)];
    }
    const auto message = pageMessageForLine("[SELF]" + text);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, R"({"type":"self","text":)" + jsonString(toValidUtf8(text)) + "}");
  }
}

TEST(WebPageMessage, GatewayMessages) {
  EXPECT_EQ(sessionMessage("abc", true, 12),
            R"({"type":"session","token":"abc","resumed":true,"dropped":12})");
  EXPECT_EQ(refusedMessage("too \"long\""), R"({"type":"refused","reason":"too \"long\""})");
  EXPECT_EQ(lostMessage("gone\xff"), R"({"type":"lost","reason":"gone�"})");
}

}  // namespace
