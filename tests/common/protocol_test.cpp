#include <gtest/gtest.h>

#include <string>

#include "protocol.h"

namespace {

TEST(ChatLine, KindsByHowTheLineBegins) {
  const struct {
    std::string line;
    LineKind kind;
    std::string name, text;
  } cases[] = {
      {"[USERNAME]\U0001F9EC\u03B4_6178", LineKind::username, "\U0001F9EC\u03B4_6178", ""},
      {"[SYSTEM]\U0001F680\u039E_A484 joined QUORV server", LineKind::system, "",
       "\U0001F680\u039E_A484 joined QUORV server"},
      {"", LineKind::empty, "", ""},
      {"[SELF]a|b", LineKind::self, "", "a|b"},
      {"\U0001F680\u039E_A484|hi|there", LineKind::chat, "\U0001F680\u039E_A484", "hi|there"},
      {"\u26A1\u03A3_0061|[SYSTEM]fake", LineKind::chat, "\u26A1\u03A3_0061", "[SYSTEM]fake"},
      {"\U0001F310\u03C0_0001|", LineKind::chat, "\U0001F310\u03C0_0001", ""},
      {"no bar at all", LineKind::other, "", "no bar at all"},
      {"alice|hello", LineKind::other, "", "alice|hello"},  // no name begins so
      {"|hello", LineKind::other, "", "|hello"},
      {"[SYSTEM", LineKind::other, "", "[SYSTEM"},
      {" [SELF]x", LineKind::other, "", " [SELF]x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ChatLine parsed = parseChatLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.name, c.name);
    EXPECT_EQ(parsed.text, c.text);
  }
}

}  // namespace
