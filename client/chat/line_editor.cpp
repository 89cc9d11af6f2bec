#include "line_editor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "display_width.h"
#include "utf8.h"

namespace {

// Every character of `text`: where each begins (and, last, the end of the text) and its width.
struct Layout {
  std::vector<size_t> starts;
  std::vector<int> widths;
};

Layout layOut(std::string_view text) {
  Layout layout;
  size_t pos = 0;
  while (pos < text.size()) {
    const Cluster c = firstCluster(text.substr(pos));
    layout.starts.push_back(pos);
    layout.widths.push_back(c.width);
    pos += c.length;
  }
  layout.starts.push_back(text.size());
  return layout;
}

// The index in layout.starts of the boundary at `pos`, or of the last one before it.
size_t boundaryAtOrBefore(const Layout& layout, size_t pos) {
  const auto it = std::upper_bound(layout.starts.begin(), layout.starts.end(), pos);
  return static_cast<size_t>(it - layout.starts.begin()) - 1;
}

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

}  // namespace

LineEditor::LineEditor(std::string prompt, size_t historyLimit)
    : prompt_(std::move(prompt)), historyLimit_(historyLimit) {}

LineEditor::Result LineEditor::apply(const Key& key, std::string& line) {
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
      buffer_.clear();
      cursor_ = scroll_ = 0;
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
  return Result::none;
}

void LineEditor::setColumns(int columns) {
  columns_ = columns;
  keepCursorVisible();
}

std::string LineEditor::render() const {
  std::string out = "\r" + prompt_;
  const int room = textColumns();
  int used = 0;
  int cursorColumn = 0;
  size_t pos = scroll_;
  while (pos < buffer_.size()) {
    if (pos == cursor_) cursorColumn = used;
    const Cluster c = firstCluster(std::string_view(buffer_).substr(pos));
    if (used + c.width > room) break;
    used += c.width;
    pos += c.length;
  }
  if (cursor_ >= pos) cursorColumn = used;
  out.append(buffer_, scroll_, pos - scroll_);
  out.append("\x1b[K");
  const int column = static_cast<int>(prompt_.size()) + cursorColumn;
  if (column > 0) out.append("\r\x1b[" + std::to_string(column) + "C");
  return out;
}

std::string LineEditor::clear() const { return "\r\x1b[K"; }

const std::string& LineEditor::buffer() const { return buffer_; }

size_t LineEditor::cursor() const { return cursor_; }

void LineEditor::insert(std::string_view text) {
  const std::string clean = printable(text);
  buffer_.insert(cursor_, clean);
  // Text typed before a combining mark joins its character: the cursor goes past it.
  const size_t after = cursor_ + clean.size();
  const Layout layout = layOut(buffer_);
  const size_t index = boundaryAtOrBefore(layout, after);
  cursor_ = layout.starts[index] == after ? after : layout.starts[index + 1];
}

void LineEditor::erase(size_t from, size_t to) {
  buffer_.erase(from, to - from);
  cursor_ = from;
}

void LineEditor::replaceBuffer(std::string text) {
  buffer_ = std::move(text);
  cursor_ = buffer_.size();
  scroll_ = 0;
}

size_t LineEditor::previousBoundary(size_t pos) const {
  if (pos == 0) return 0;
  const Layout layout = layOut(buffer_);
  return layout.starts[boundaryAtOrBefore(layout, pos - 1)];
}

size_t LineEditor::nextBoundary(size_t pos) const {
  if (pos >= buffer_.size()) return buffer_.size();
  const Layout layout = layOut(buffer_);
  return layout.starts[boundaryAtOrBefore(layout, pos) + 1];
}

size_t LineEditor::wordStartBefore(size_t pos) const {
  while (pos > 0 && buffer_[pos - 1] == ' ') --pos;
  while (pos > 0 && buffer_[pos - 1] != ' ') --pos;
  return pos;  // after a space, or 0: always where a character begins
}

size_t LineEditor::wordEndAfter(size_t pos) const {
  while (pos < buffer_.size() && buffer_[pos] == ' ') ++pos;
  while (pos < buffer_.size() && buffer_[pos] != ' ') ++pos;
  return pos;
}

int LineEditor::textColumns() const {
  return std::max(1, columns_ - 1 - static_cast<int>(prompt_.size()));
}

void LineEditor::keepCursorVisible() {
  const Layout layout = layOut(buffer_);
  const int room = textColumns();
  size_t first = boundaryAtOrBefore(layout, std::min(scroll_, buffer_.size()));
  const size_t at = boundaryAtOrBefore(layout, cursor_);
  if (at < first) first = at;

  // Columns from the first character shown up to the cursor, and the cursor's own character.
  auto needed = [&](size_t from) {
    int width = 0;
    for (size_t i = from; i < at; ++i) width += layout.widths[i];
    return width + (at < layout.widths.size() ? layout.widths[at] : 0);
  };
  int width = needed(first);
  while (first < at && width > room) width -= layout.widths[first++];

  // Text taken away at the end: bring back what fits on the left.
  int toEnd = 0;
  for (size_t i = first; i < layout.widths.size() && toEnd <= room; ++i) {
    toEnd += layout.widths[i];
  }
  while (first > 0 && toEnd + layout.widths[first - 1] <= room) toEnd += layout.widths[--first];
  scroll_ = layout.starts[first];
}
