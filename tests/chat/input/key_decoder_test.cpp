#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/key_decoder.h"

// Found by GoogleTest through Key's namespace, so failures show the keys.
void PrintTo(const Key& k, std::ostream* os) {
  *os << "Key(" << static_cast<int>(k.code) << ", \"" << k.text << "\")";
}

namespace {

using K = KeyCode;

Key text(std::string t) { return {K::text, std::move(t)}; }
Key key(K code) { return {code, {}}; }

std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(bytes, keys);
  return keys;
}

TEST(KeyDecoder, BytesToKeys) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"abc \t", {text("abc \t")}},
      {"a\rb\n", {text("a"), key(K::enter), text("b"), key(K::enter)}},
      {"\u00E9\U0001F600\u2764\uFE0F", {text("\u00E9\U0001F600\u2764\uFE0F")}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(K::up), key(K::down), key(K::right), key(K::left)}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD\x1bOH\x1bOF",
       {key(K::up), key(K::down), key(K::right), key(K::left), key(K::home), key(K::end)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[3~",
       {key(K::home), key(K::end), key(K::home), key(K::end), key(K::home), key(K::end),
        key(K::del)}},
      {"\x1b[1;5C\x1b[1;5D\x1b[1;3C\x1b"
       "b\x1b"
       "f",
       {key(K::wordRight), key(K::wordLeft), key(K::wordRight), key(K::wordLeft),
        key(K::wordRight)}},
      {"\x01\x05\x02\x06\x7f\x08\x0b\x15\x17\x1b\x7f",
       {key(K::home), key(K::end), key(K::left), key(K::right), key(K::backspace),
        key(K::backspace), key(K::killToEnd), key(K::killToStart), key(K::killWord),
        key(K::killWord)}},
      {"\x04\x03\x0c\x10\x0e",
       {key(K::eof), key(K::interrupt), key(K::redraw), key(K::up), key(K::down)}},
      {"\x1b[200~pasted\x1b[201~", {text("pasted")}},
      {"\x1b[15~\x1b[<0;3;4Mx", {key(K::ignored), key(K::ignored), text("x")}},  // F5, mouse
      {"a\xFF\xC2\x85z", {text("az")}},          // malformed and C1 dropped
      {"\x1bxy", {key(K::ignored), text("y")}},  // Alt-x does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(decode(c.bytes), c.keys);
  }
}

// A terminal's read may end anywhere: in an escape sequence or in a character.
TEST(KeyDecoder, SplitsAnywhereGiveTheSameKeys) {
  const std::string bytes = "h\u00E9\x1b[1;5C\U0001F468\u200D\U0001F469\x1bOA\x1b[3~\x7f!";
  const std::vector<Key> whole = decode(bytes);
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(bytes.substr(0, cut), keys);
    decoder.feed(bytes.substr(cut), keys);
    EXPECT_FALSE(decoder.pending());
    // Text split by the cut comes as two text keys: join them.
    std::vector<Key> joined;
    for (Key& k : keys) {
      if (k.code == K::text && !joined.empty() && joined.back().code == K::text) {
        joined.back().text += k.text;
      } else {
        joined.push_back(std::move(k));
      }
    }
    EXPECT_EQ(joined, whole);
  }
}

TEST(KeyDecoder, IncompleteSequencesWaitAndFlush) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.flush(keys);  // the user pressed Esc alone
  EXPECT_EQ(keys, std::vector<Key>{key(K::ignored)});
  EXPECT_FALSE(decoder.pending());

  keys.clear();
  decoder.feed("\xF0\x9F", keys);
  EXPECT_TRUE(decoder.pending());
  decoder.feed("\x98\x80", keys);
  EXPECT_EQ(keys, std::vector<Key>{text("\U0001F600")});

  // An endless sequence is given up, not held.
  keys.clear();
  decoder.feed("\x1b[" + std::string(100, '1'), keys);
  EXPECT_FALSE(decoder.pending());
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), key(K::ignored));
}

}  // namespace
