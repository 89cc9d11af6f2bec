// The input line as a pure state machine: keys in; the buffer, the cursor and the bytes that
// draw the row out.
//
// The cursor moves by character (display_width.h's Cluster: a code point with the zero-width
// ones after it, an emoji sequence as a whole), columns count by display width. A line wider
// than the row scrolls sideways so that the cursor stays in view; a wide character that does
// not fit whole at the right edge is left out, never cut. Typed text is kept valid UTF-8
// without controls: a tab becomes a space, other controls are dropped and malformed bytes
// become U+FFFD, so that render() only ever writes printable text.
//
// The buffer holds at most `maxBytes`: text beyond that is not taken (a paste of megabytes
// can't freeze the client, and a longer line could not be sent anyway). The layout of the
// characters is kept between keys and redone only around an edit, so moving costs a lookup and
// typing at the end costs the typed text, whatever the line's length; render() looks at the
// visible slice only.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "key.h"

class LineEditor {
 public:
  // full: text that the key brought was not taken (all of it or its end): the buffer holds
  // maxBytes.
  enum class Result { none, submit, eof, interrupt, full };

  // `prompt` is plain ASCII, e.g. "> ". History keeps at most `historyLimit` lines.
  explicit LineEditor(std::string prompt, size_t maxBytes, size_t historyLimit = 1000);

  // Applies one key. `submit`: `line` gets the entered text (the buffer empties, a non-empty
  // line goes into the history unless it repeats the last one). `eof`: Ctrl-D on an empty
  // buffer (on a non-empty one it deletes under the cursor and gives none). `interrupt`:
  // Ctrl-C. Up and down walk the history; the line being typed is kept and comes back below
  // the newest entry.
  Result apply(const Key& key, std::string& line);

  void setColumns(int columns);  // the terminal's width; long lines scroll sideways
  // Another prompt (plain ASCII), e.g. one that shows work in progress; the text stays.
  void setPrompt(std::string prompt);

  // Bytes that draw the whole input row, cursor included, from any cursor position in that
  // row: "\r", the prompt, the visible slice of the buffer, clear to end of line, then the
  // cursor moved to its column ("\r\x1b[<n>C", or nothing at column 0). The row never fills
  // the terminal's last column, so the terminal never wraps it.
  std::string render() const;

  // Bytes that leave the input row empty with the cursor at its start, so that an incoming
  // line can be printed there: "\r\x1b[K".
  std::string clear() const;

  const std::string& buffer() const;
  size_t cursor() const;  // byte offset into buffer()

 private:
  // Replaces buffer_[from, from + length) with `text` and lays out the characters around it.
  void replace(size_t from, size_t length, std::string_view text);
  void insert(std::string_view text);  // cut to what fits in maxBytes_ (full_ says so)
  void erase(size_t from, size_t to);
  void replaceBuffer(std::string text);
  size_t characterAt(size_t pos) const;         // the index of the character that holds byte `pos`
  size_t characterStartFrom(size_t pos) const;  // `pos`, or the next start when inside one
  size_t previousBoundary(size_t pos) const;
  size_t nextBoundary(size_t pos) const;
  size_t wordStartBefore(size_t pos) const;
  size_t wordEndAfter(size_t pos) const;
  int textColumns() const;  // columns for the buffer's slice
  void keepCursorVisible();

  std::string prompt_;
  size_t maxBytes_;
  size_t historyLimit_;
  std::string buffer_;
  // The characters of buffer_: where each begins, and the column where each begins counted
  // from the start of the buffer; both end with one more entry for the end of the buffer.
  std::vector<size_t> starts_{0};
  std::vector<size_t> columns_{0};
  size_t cursor_ = 0;
  size_t scroll_ = 0;  // byte offset of the first character shown
  int columnsShown_ = 80;
  bool full_ = false;  // the last insertion was cut
  std::deque<std::string> history_;
  size_t historyIndex_ = 0;  // history_.size() while on the line being typed
  std::string draft_;        // the line being typed, kept while browsing the history
};
