#include "line_editor.h"

#include <algorithm>
#include <utility>

#include "screen/display_width.h"
#include "utf8.h"

namespace {

// Typed text as the row may show it: valid UTF-8 without controls.
std::string printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const DecodedCodePoint cp = decodeFirst(text);
    if (cp.value == '\t') {
      out.push_back(' ');
    } else if (!cp.valid) {
      out.append("\xEF\xBF\xBD");
    } else if (cp.value >= 0x20 && (cp.value < 0x7F || cp.value > 0x9F)) {
      out.append(text.substr(0, cp.length));
    }
    text.remove_prefix(cp.length);
  }
  return out;
}

// The longest start of `text` (valid UTF-8) that fits in `room` bytes without cutting a
// character.
std::string_view fitting(std::string_view text, size_t room) {
  if (text.size() <= room) return text;
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

LineEditor::LineEditor(std::string prompt, size_t maxBytes, size_t historyLimit)
    : prompt_(std::move(prompt)), maxBytes_(maxBytes), historyLimit_(historyLimit) {}

LineEditor::Result LineEditor::apply(const Key& key, std::string& line) {
  full_ = false;
  switch (key.code) {
    case KeyCode::text:
      insert(key.text);
      break;
    case KeyCode::enter:
      line = std::move(buffer_);
      if (!line.empty() && historyLimit_ > 0 && (history_.empty() || history_.back() != line)) {
        history_.push_back(line);
        if (history_.size() > historyLimit_) history_.pop_front();
      }
      historyIndex_ = history_.size();
      draft_.clear();
      replaceBuffer({});
      return Result::submit;
    case KeyCode::backspace:
      erase(previousBoundary(cursor_), cursor_);
      break;
    case KeyCode::eof:
      if (buffer_.empty()) return Result::eof;
      [[fallthrough]];
    case KeyCode::del:
      erase(cursor_, nextBoundary(cursor_));
      break;
    case KeyCode::left:
      cursor_ = previousBoundary(cursor_);
      break;
    case KeyCode::right:
      cursor_ = nextBoundary(cursor_);
      break;
    case KeyCode::home:
      cursor_ = 0;
      break;
    case KeyCode::end:
      cursor_ = buffer_.size();
      break;
    case KeyCode::wordLeft:
      cursor_ = wordStartBefore(cursor_);
      break;
    case KeyCode::wordRight:
      cursor_ = wordEndAfter(cursor_);
      break;
    case KeyCode::killToStart:
      erase(0, cursor_);
      break;
    case KeyCode::killToEnd:
      erase(cursor_, buffer_.size());
      break;
    case KeyCode::killWord:
      erase(wordStartBefore(cursor_), cursor_);
      break;
    case KeyCode::up:
      if (historyIndex_ == 0) break;
      if (historyIndex_ == history_.size()) draft_ = buffer_;
      --historyIndex_;
      replaceBuffer(history_[historyIndex_]);
      break;
    case KeyCode::down:
      if (historyIndex_ >= history_.size()) break;
      ++historyIndex_;
      replaceBuffer(historyIndex_ == history_.size() ? std::move(draft_) : history_[historyIndex_]);
      break;
    case KeyCode::interrupt:
      return Result::interrupt;
    case KeyCode::redraw:
    case KeyCode::ignored:
      break;
  }
  keepCursorVisible();
  return full_ ? Result::full : Result::none;
}

void LineEditor::setColumns(int columns) {
  columnsShown_ = columns;
  keepCursorVisible();
}

void LineEditor::setPrompt(std::string prompt) {
  prompt_ = std::move(prompt);
  keepCursorVisible();
}

std::string LineEditor::render() const {
  std::string out = "\r" + prompt_;
  const size_t room = static_cast<size_t>(textColumns());
  const size_t first = characterAt(scroll_);
  const size_t firstColumn = columns_[first];
  // The characters that fit whole: the last one whose end is within the room.
  const auto end = std::upper_bound(columns_.begin() + static_cast<std::ptrdiff_t>(first),
                                    columns_.end(), firstColumn + room);
  const size_t last = static_cast<size_t>(end - columns_.begin()) - 1;  // one past the shown
  out.append(buffer_, starts_[first], starts_[last] - starts_[first]);
  out.append("\x1b[K");
  const size_t cursorColumn = columns_[std::min(characterAt(cursor_), last)] - firstColumn;
  const size_t column = prompt_.size() + cursorColumn;
  if (column > 0) out.append("\r\x1b[" + std::to_string(column) + "C");
  return out;
}

std::string LineEditor::clear() const { return "\r\x1b[K"; }

const std::string& LineEditor::buffer() const { return buffer_; }

size_t LineEditor::cursor() const { return cursor_; }

void LineEditor::replace(size_t from, size_t length, std::string_view text) {
  // Characters only reach forward: the one before the edit may take in what the edit brings
  // (a combining mark), so the layout is redone from there until it meets a start that the old
  // layout had after the edit; from there on it is the old layout, shifted.
  const size_t oldEnd = from + length;
  const size_t firstRedone = from == 0 ? 0 : characterAt(from - 1);
  size_t oldNext = static_cast<size_t>(std::lower_bound(starts_.begin(), starts_.end(), oldEnd) -
                                       starts_.begin());
  buffer_.replace(from, length, text);
  const size_t newEnd = from + text.size();
  const auto shift = [&](size_t oldStart) { return oldStart - oldEnd + newEnd; };

  std::vector<size_t> starts;
  std::vector<size_t> columns;
  size_t pos = starts_[firstRedone];
  size_t column = columns_[firstRedone];
  for (;;) {
    // The old end of the buffer is always met: the loop ends at the latest there.
    if (pos >= newEnd) {
      while (shift(starts_[oldNext]) < pos) ++oldNext;
      if (shift(starts_[oldNext]) == pos) break;
    }
    const Cluster c = firstCluster(std::string_view(buffer_).substr(pos));
    starts.push_back(pos);
    columns.push_back(column);
    pos += c.length;
    column += static_cast<size_t>(c.width);
  }
  // The old layout from oldNext on (it always holds the end), shifted by the bytes and columns
  // that the edit changed.
  const ptrdiff_t columnShift =
      static_cast<ptrdiff_t>(column) - static_cast<ptrdiff_t>(columns_[oldNext]);
  std::vector<size_t> tailStarts(starts_.begin() + static_cast<ptrdiff_t>(oldNext), starts_.end());
  std::vector<size_t> tailColumns(columns_.begin() + static_cast<ptrdiff_t>(oldNext),
                                  columns_.end());
  for (size_t& s : tailStarts) s = shift(s);
  for (size_t& c : tailColumns) c = static_cast<size_t>(static_cast<ptrdiff_t>(c) + columnShift);
  starts_.resize(firstRedone);
  columns_.resize(firstRedone);
  starts_.insert(starts_.end(), starts.begin(), starts.end());
  columns_.insert(columns_.end(), columns.begin(), columns.end());
  starts_.insert(starts_.end(), tailStarts.begin(), tailStarts.end());
  columns_.insert(columns_.end(), tailColumns.begin(), tailColumns.end());
}

void LineEditor::insert(std::string_view text) {
  const std::string clean = printable(text);
  const std::string_view taken = fitting(clean, maxBytes_ - std::min(maxBytes_, buffer_.size()));
  full_ = taken.size() < clean.size();
  if (taken.empty()) return;
  replace(cursor_, 0, taken);
  // Text typed before a combining mark joins its character: the cursor goes past it.
  cursor_ = characterStartFrom(cursor_ + taken.size());
}

void LineEditor::erase(size_t from, size_t to) {
  if (to > from) replace(from, to - from, {});
  // What was before may now take in what came after (an emoji and a skin tone that were kept
  // apart): the cursor goes past the joined character.
  cursor_ = characterStartFrom(from);
}

void LineEditor::replaceBuffer(std::string text) {
  buffer_.clear();
  starts_.assign(1, 0);
  columns_.assign(1, 0);
  replace(0, 0, fitting(text, maxBytes_));
  cursor_ = buffer_.size();
  scroll_ = 0;
}

size_t LineEditor::characterAt(size_t pos) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
  return static_cast<size_t>(it - starts_.begin()) - 1;
}

size_t LineEditor::previousBoundary(size_t pos) const {
  return pos == 0 ? 0 : starts_[characterAt(pos - 1)];
}

size_t LineEditor::nextBoundary(size_t pos) const {
  return pos >= buffer_.size() ? buffer_.size() : starts_[characterAt(pos) + 1];
}

size_t LineEditor::characterStartFrom(size_t pos) const {
  const size_t index = characterAt(pos);
  return starts_[index] == pos ? pos : starts_[index + 1];
}

size_t LineEditor::wordStartBefore(size_t pos) const {
  while (pos > 0 && buffer_[pos - 1] == ' ') --pos;
  while (pos > 0 && buffer_[pos - 1] != ' ') --pos;
  // A space may carry marks: the word begins after them.
  return characterStartFrom(pos);
}

size_t LineEditor::wordEndAfter(size_t pos) const {
  while (pos < buffer_.size() && buffer_[pos] == ' ') ++pos;
  while (pos < buffer_.size() && buffer_[pos] != ' ') ++pos;
  return characterStartFrom(pos);
}

int LineEditor::textColumns() const {
  return std::max(1, columnsShown_ - 1 - static_cast<int>(prompt_.size()));
}

void LineEditor::keepCursorVisible() {
  const size_t room = static_cast<size_t>(textColumns());
  const size_t last = starts_.size() - 1;  // the end of the buffer
  const size_t at = characterAt(cursor_);
  size_t first = std::min(characterAt(std::min(scroll_, buffer_.size())), at);
  const auto firstAtOrAfter = [&](size_t column) {
    return static_cast<size_t>(std::lower_bound(columns_.begin(), columns_.end(), column) -
                               columns_.begin());
  };
  // The cursor's character shown whole: the first one shown begins at most `room` columns
  // before that character's end.
  const size_t cursorEnd = at < last ? columns_[at + 1] : columns_[last];
  if (cursorEnd > room) first = std::max(first, std::min(at, firstAtOrAfter(cursorEnd - room)));
  // Text taken away at the end: bring back what fits on the left.
  if (columns_[last] - columns_[first] <= room) {
    first = std::min(first, firstAtOrAfter(columns_[last] > room ? columns_[last] - room : 0));
  }
  scroll_ = starts_[first];
}
