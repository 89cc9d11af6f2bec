#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "input/line_editor.h"
#include "screen/display_width.h"
#include "utf8.h"

namespace {

using K = KeyCode;

// More than any test types: only the cap's own test meets it.
constexpr size_t kRoomy = 1 << 20;

Key text(std::string t) { return {K::text, std::move(t)}; }
Key key(K code) { return {code, {}}; }

// Applies the keys; returns the results that were not `none`.
std::vector<LineEditor::Result> press(LineEditor& editor, const std::vector<Key>& keys,
                                      std::vector<std::string>* submitted = nullptr) {
  std::vector<LineEditor::Result> results;
  for (const Key& k : keys) {
    std::string line;
    const LineEditor::Result r = editor.apply(k, line);
    if (r == LineEditor::Result::none) continue;
    results.push_back(r);
    if (r == LineEditor::Result::submit && submitted) submitted->push_back(line);
  }
  return results;
}

// The column where render() leaves the cursor.
int cursorColumn(const std::string& rendered) {
  const size_t move = rendered.rfind("\r\x1b[");
  if (move == std::string::npos || rendered.back() != 'C') return 0;
  return std::stoi(rendered.substr(move + 3));
}

// The text render() draws after the prompt.
std::string drawn(const std::string& rendered, size_t promptSize) {
  const size_t end = rendered.find("\x1b[K");
  return rendered.substr(1 + promptSize, end - 1 - promptSize);
}

TEST(LineEditor, RenderDrawsPromptTextAndCursor) {
  LineEditor editor("> ", kRoomy);
  EXPECT_EQ(editor.render(), "\r> \x1b[K\r\x1b[2C");
  press(editor, {text("hello"), key(K::left), key(K::left)});
  EXPECT_EQ(editor.buffer(), "hello");
  EXPECT_EQ(editor.cursor(), 3u);
  EXPECT_EQ(editor.render(), "\r> hello\x1b[K\r\x1b[5C");
  EXPECT_EQ(editor.clear(), "\r\x1b[K");

  LineEditor bare("", kRoomy);
  EXPECT_EQ(bare.render(), "\r\x1b[K");  // column 0: no move at all
}

// Cursor positions (bytes) and columns through text with wide and zero-width characters.
TEST(LineEditor, EditsByCharacterAndCountsColumnsByWidth) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
  const struct {
    const char* what;
    std::vector<Key> keys;
    std::string buffer;
    size_t cursor;
    int column;  // the prompt "> " included
  } cases[] = {
      {"left over an emoji",
       {text("a\U0001F600b"), key(K::left), key(K::left)},
       "a\U0001F600b",
       1,
       3},
      {"right over it again",
       {text("a\U0001F600b"), key(K::home), key(K::right), key(K::right)},
       "a\U0001F600b",
       5,
       5},
      {"backspace takes the whole emoji",
       {text("a\U0001F600b"), key(K::left), key(K::backspace)},
       "ab",
       1,
       3},
      {"delete takes a ZWJ family",
       {text("x" + family + "y"), key(K::home), key(K::right), key(K::del)},
       "xy",
       1,
       3},
      {"a family is one step, two columns",
       {text("x" + family + "y"), key(K::left)},
       "x" + family + "y",
       19,
       5},
      {"typed a code point at a time, it joins",
       {text("\U0001F468"), text("\u200D"), text("\U0001F469"), key(K::left)},
       "\U0001F468\u200D\U0001F469",
       0,
       2},
      {"VS16 heart is two columns", {text("\u2764\uFE0Fz"), key(K::left)}, "\u2764\uFE0Fz", 6, 4},
      {"combining mark goes with its letter",
       {text("e\u0301t"), key(K::left), key(K::left)},
       "e\u0301t",
       0,
       2},
      {"backspace takes letter and mark", {text("e\u0301"), key(K::backspace)}, "", 0, 2},
      {"a mark typed before a mark joins",
       {text("\u0301"), key(K::home), text("a")},
       "a\u0301",
       3,
       3},
      {"CJK", {text("\u65E5\u672C\u8A9E"), key(K::left)}, "\u65E5\u672C\u8A9E", 6, 6},
      {"Ctrl-D inside deletes", {text("abc"), key(K::home), key(K::eof)}, "bc", 0, 2},
      {"controls and bad bytes don't get in", {text("a\tb\x1b[2Jc\xFF")}, "a b[2Jc\uFFFD", 10, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor editor("> ", kRoomy);
    EXPECT_TRUE(press(editor, c.keys).empty());
    EXPECT_EQ(editor.buffer(), c.buffer);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(cursorColumn(editor.render()), c.column);
  }
}

TEST(LineEditor, KillsAndWords) {
  const struct {
    const char* what;
    std::vector<Key> keys;
    std::string buffer;
    size_t cursor;
  } cases[] = {
      {"Ctrl-W the word before", {text("one two  "), key(K::killWord)}, "one ", 4},
      {"Ctrl-W in a word", {text("one two"), key(K::left), key(K::killWord)}, "one o", 4},
      {"Ctrl-U to the start", {text("one two"), key(K::wordLeft), key(K::killToStart)}, "two", 0},
      {"Ctrl-K to the end", {text("one two"), key(K::wordLeft), key(K::killToEnd)}, "one ", 4},
      {"word right",
       {text("one two three"), key(K::home), key(K::wordRight), key(K::wordRight)},
       "one two three",
       7},
      {"word left over emoji",
       {text("a \U0001F600\U0001F600"), key(K::wordLeft)},
       "a \U0001F600\U0001F600",
       2},
      {"nothing to kill at the start",
       {text("x"), key(K::home), key(K::killWord), key(K::backspace), key(K::left)},
       "x",
       0},
      {"nothing to delete at the end", {text("x"), key(K::del), key(K::right)}, "x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineEditor editor("> ", kRoomy);
    press(editor, c.keys);
    EXPECT_EQ(editor.buffer(), c.buffer);
    EXPECT_EQ(editor.cursor(), c.cursor);
  }
}

TEST(LineEditor, SubmitEofAndInterrupt) {
  using R = LineEditor::Result;
  LineEditor editor("> ", kRoomy);
  std::vector<std::string> lines;
  EXPECT_EQ(press(editor, {text("hi"), key(K::left), key(K::enter), key(K::enter)}, &lines),
            (std::vector<R>{R::submit, R::submit}));
  EXPECT_EQ(lines, (std::vector<std::string>{"hi", ""}));
  EXPECT_EQ(editor.buffer(), "");
  EXPECT_EQ(editor.cursor(), 0u);
  EXPECT_EQ(press(editor, {key(K::eof)}), std::vector<R>{R::eof});
  EXPECT_EQ(press(editor, {text("x"), key(K::interrupt)}), std::vector<R>{R::interrupt});
}

TEST(LineEditor, HistoryKeepsTheLineBeingTyped) {
  LineEditor editor("> ", kRoomy);
  press(editor, {text("first"), key(K::enter), text("second"), key(K::enter), key(K::enter),
                 text("second"), key(K::enter), text("draft"), key(K::left)});
  const struct {
    K key;
    std::string buffer;
  } steps[] = {
      {K::up, "second"},  // the empty line and the repeat were not kept
      {K::up, "first"},   {K::up, "first"},   {K::down, "second"},
      {K::down, "draft"}, {K::down, "draft"},
  };
  for (const auto& s : steps) {
    press(editor, {key(s.key)});
    EXPECT_EQ(editor.buffer(), s.buffer);
    EXPECT_EQ(editor.cursor(), s.buffer.size());
  }
}

TEST(LineEditor, HistoryKeepsTheNewestLines) {
  LineEditor editor("> ", kRoomy, 3);
  for (const char* line : {"1", "2", "3", "4", "5"}) press(editor, {text(line), key(K::enter)});
  press(editor, {key(K::up), key(K::up), key(K::up), key(K::up)});
  EXPECT_EQ(editor.buffer(), "3");
}

TEST(LineEditor, LongLinesScrollSideways) {
  LineEditor editor("> ", kRoomy);
  editor.setColumns(12);  // 9 columns for text: the last column is never written
  press(editor, {text("abcdefghijklmnop")});
  EXPECT_EQ(editor.render(), "\r> hijklmnop\x1b[K\r\x1b[11C");
  press(editor, {key(K::home)});
  EXPECT_EQ(editor.render(), "\r> abcdefghi\x1b[K\r\x1b[2C");
  press(editor, {key(K::end), key(K::left), key(K::left)});
  EXPECT_EQ(editor.render(), "\r> hijklmnop\x1b[K\r\x1b[9C");  // no jump while it shows
  press(editor, {key(K::end)});
  for (int i = 0; i < 10; ++i) press(editor, {key(K::backspace)});
  EXPECT_EQ(editor.render(), "\r> abcdef\x1b[K\r\x1b[8C");  // what fits comes back

  // Wide characters are shown whole or not at all.
  LineEditor wide("> ", kRoomy);
  wide.setColumns(12);
  press(wide, {text("\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8")});
  EXPECT_EQ(wide.render(), "\r> \u30C6\u30AD\u30B9\u30C8\x1b[K\r\x1b[10C");
  press(wide, {key(K::home)});
  EXPECT_EQ(wide.render(), "\r> \u65E5\u672C\u8A9E\u306E\x1b[K\r\x1b[2C");
  wide.setColumns(8);
  EXPECT_EQ(wide.render(), "\r> \u65E5\u672C\x1b[K\r\x1b[2C");
}

// Walking the cursor through a long mixed line at many widths: the row never reaches the last
// column, never cuts a character, and always shows the cursor on what it stands on.
TEST(LineEditor, CursorStaysVisibleAtEveryWidth) {
  const std::string line =
      "ab \U0001F600 \u65E5\u672C e\u0301 \u2764\uFE0F \U0001F468\u200D\U0001F469 xyz "
      "\uD55C\uAD6D \U0001F9EC\u03B4_6178 end";
  for (int columns = 4; columns <= 40; ++columns) {
    LineEditor editor("> ", kRoomy);
    editor.setColumns(columns);
    press(editor, {text(line), key(K::home)});
    for (;;) {
      SCOPED_TRACE(testing::Message() << columns << " columns, cursor " << editor.cursor());
      const std::string rendered = editor.render();
      const std::string shown = drawn(rendered, 2);
      std::string_view rest = shown;
      while (!rest.empty()) {
        const DecodedCodePoint cp = decodeFirst(rest);
        ASSERT_TRUE(cp.valid);
        rest.remove_prefix(cp.length);
      }
      // Where the shown text lies: the cursor stands in it or just after it.
      const size_t start = line.rfind(shown, editor.cursor());
      ASSERT_NE(start, std::string::npos);
      EXPECT_LE(2 + static_cast<int>(displayWidth(shown)), std::max(columns - 1, 3));
      const int column = cursorColumn(rendered);
      EXPECT_LE(column, std::max(columns - 1, 3));
      // What lies under the cursor is the character at the cursor.
      const std::string before = line.substr(start, editor.cursor() - start);
      EXPECT_EQ(column, 2 + static_cast<int>(displayWidth(before)));
      if (editor.cursor() < line.size() && columns > 5) {
        const Cluster under = firstCluster(std::string_view(line).substr(editor.cursor()));
        EXPECT_LE(start + shown.size(), line.size());
        EXPECT_GE(start + shown.size(), editor.cursor() + under.length);
      }
      if (editor.cursor() == line.size()) break;
      press(editor, {key(K::right)});
    }
  }
}

}  // namespace

// The buffer holds what a line can carry and no more: a paste beyond it is cut between
// characters and said (`full`), keys that take nothing away still work.
TEST(LineEditor, TakesNoMoreThanItsLimit) {
  LineEditor editor("> ", 8);
  EXPECT_EQ(press(editor, {text("abcdef")}), std::vector<LineEditor::Result>{});
  EXPECT_EQ(press(editor, {text("\u00E9\u00E9")}),  // room for one of the two
            std::vector<LineEditor::Result>{LineEditor::Result::full});
  EXPECT_EQ(editor.buffer(), "abcdef\u00E9");
  EXPECT_EQ(press(editor, {text("x")}), std::vector<LineEditor::Result>{LineEditor::Result::full});
  EXPECT_EQ(press(editor, {key(K::backspace), text("xy")}), std::vector<LineEditor::Result>{});
  EXPECT_EQ(editor.buffer(), "abcdefxy");
  std::vector<std::string> sent;
  press(editor, {key(K::enter), text("12345678901"), key(K::enter)}, &sent);
  EXPECT_EQ(sent, (std::vector<std::string>{"abcdefxy", "12345678"}));
}

// The layout kept between keys is the one the whole line would get: after every edit of a
// random walk over text that joins across edits (marks, joiners, flags, skin tones), each
// step of the cursor lands where a fresh layout of the buffer puts a character's start, and
// the cursor's column is the width before it.
TEST(LineEditor, TheKeptLayoutIsTheWholeLinesLayout) {
  const std::vector<std::string> pieces = {
      "a",          " ",          "\u0301", "e",      "\u200D", "\U0001F469", "\U0001F1E9",
      "\U0001F1EA", "\U0001F3FD", "\uFE0F", "\u2764", "\u65E5", "\xFF",       "xy\u0308z"};
  const std::vector<Key> moves = {key(K::left),     key(K::right),     key(K::home),
                                  key(K::end),      key(K::backspace), key(K::del),
                                  key(K::wordLeft), key(K::killWord),  key(K::killToEnd)};
  std::mt19937 random(20240611);
  for (int round = 0; round < 40; ++round) {
    std::string log;
    LineEditor editor("> ", kRoomy);
    editor.setColumns(1000);  // no scrolling: the row shows the whole buffer
    for (int step = 0; step < 60; ++step) {
      if (random() % 3 != 0) {
        std::string t;
        for (unsigned n = 1 + random() % 3; n > 0; --n) t += pieces[random() % pieces.size()];
        press(editor, {text(t)});
        log += "text(" + testing::PrintToString(t) + ") ";
      } else {
        const Key& move = moves[random() % moves.size()];
        press(editor, {move});
        log += std::to_string(static_cast<int>(move.code)) + " ";
      }
      const std::string& buffer = editor.buffer();
      std::vector<size_t> starts;
      for (size_t pos = 0; pos < buffer.size();) {
        starts.push_back(pos);
        pos += firstCluster(std::string_view(buffer).substr(pos)).length;
      }
      starts.push_back(buffer.size());
      const size_t cursor = editor.cursor();
      ASSERT_TRUE(std::find(starts.begin(), starts.end(), cursor) != starts.end())
          << log << testing::PrintToString(buffer) << " at " << cursor;
      EXPECT_EQ(cursorColumn(editor.render()),
                2 + static_cast<int>(displayWidth(std::string_view(buffer).substr(0, cursor))))
          << round << "/" << step << " " << testing::PrintToString(buffer) << " at " << cursor;
      // One step right and back: the neighbours the fresh layout has.
      const auto at = std::find(starts.begin(), starts.end(), cursor) - starts.begin();
      if (cursor < buffer.size()) {
        press(editor, {key(K::right)});
        ASSERT_EQ(editor.cursor(), starts[static_cast<size_t>(at) + 1]);
        press(editor, {key(K::left)});
        ASSERT_EQ(editor.cursor(), cursor);
      }
    }
  }
}
