#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "screen/presenter.h"

namespace {

const std::string kMe = "\U0001F9EC\u03B4_6178";
const std::string kOther = "\U0001F680\u039E_A484";

TEST(Presenter, PlainShowsEachKindWithoutEscapes) {
  const struct {
    std::string line;
    bool visible, bell;
    std::string text;
  } cases[] = {
      {"[USERNAME]" + kMe, false, false, ""},
      {"", false, false, ""},
      {"[SYSTEM]" + kOther + " joined QUORV server", true, false,
       "* " + kOther + " joined QUORV server"},
      {"[SELF]hello", true, false, "me: hello"},
      {"[SELF]hi " + kMe, true, false, "me: hi " + kMe},  // my own mention rings nothing
      {kOther + "|hello", true, false, kOther + ": hello"},
      {kOther + "|hello " + kMe + "!", true, true, ">> " + kOther + ": hello " + kMe + "!"},
      {"something else", true, false, "something else"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Shown shown = present(parseChatLine(c.line), kMe, false);
    EXPECT_EQ(shown.visible, c.visible);
    EXPECT_EQ(shown.bell, c.bell);
    if (c.visible) {
      EXPECT_EQ(shown.text, c.text);
    }
  }
}

TEST(Presenter, ColorStylesNameMentionAndSystemLines) {
  const std::string color = "\x1b[38;5;" + std::to_string(nameColor(kOther)) + "m";
  EXPECT_EQ(present(parseChatLine(kOther + "|hi"), kMe, true).text, color + kOther + "\x1b[0m: hi");
  EXPECT_EQ(present(parseChatLine(kOther + "|hi " + kMe), kMe, true).text,
            color + kOther + "\x1b[0m: \x1b[7mhi " + kMe + "\x1b[0m");
  EXPECT_EQ(present(parseChatLine("[SYSTEM]x left the chat"), kMe, true).text,
            "\x1b[2m* x left the chat\x1b[0m");
  EXPECT_EQ(present(parseChatLine("[SELF]hi"), kMe, true).text, "\x1b[1mme\x1b[0m: hi");
}

TEST(Presenter, HostileTextReachesNoTerminal) {
  const std::string attacks[] = {
      kOther +
          "|\x1b[2J\x1b]0;pwned\x07\r\xC2\x9B"
          "31m\xFF",
      "[SYSTEM]\x1b[31mfake\x1b[0m",
      "[SELF]\x1b[H",
      "\x1b[2Jnot a chat line",
  };
  for (const std::string& attack : attacks) {
    SCOPED_TRACE(attack);
    const std::string plain = present(parseChatLine(attack), kMe, false).text;
    EXPECT_EQ(plain.find_first_of("\x1b\r\x07\x7f"), std::string::npos);
    EXPECT_EQ(plain.find("\xC2\x9B"), std::string::npos);
    // In color, every ESC is one of ours: 'm' ends each, nothing else the server sent does.
    const std::string colored = present(parseChatLine(attack), kMe, true).text;
    for (size_t at = colored.find('\x1b'); at != std::string::npos;
         at = colored.find('\x1b', at + 1)) {
      const size_t end = colored.find('m', at);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(colored.substr(at + 1, end - at - 1).find_first_not_of("[0123456789;"),
                std::string::npos);
    }
    EXPECT_NE(colored.find("\u241B"), std::string::npos);  // theirs shows as a picture
  }
}

TEST(Presenter, NameColorIsStableAndSpread) {
  // The same on every build and in every run (a char signedness slip would change it).
  EXPECT_EQ(nameColor(kMe), nameColor(std::string(kMe)));
  EXPECT_EQ(nameColor(kMe), 135);
  EXPECT_EQ(nameColor(kOther), 99);

  // The server's names differ in their last digits: they must not share a few colors.
  std::set<int> colors;
  for (int i = 0; i < 256; ++i) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", i);
    const int c = nameColor("\U0001F680\u039E_" + std::string(digits));
    EXPECT_GE(c, 16);
    EXPECT_LE(c, 231);
    colors.insert(c);
  }
  EXPECT_GE(colors.size(), 16u);
}

}  // namespace
