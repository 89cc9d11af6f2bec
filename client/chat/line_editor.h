// The input line as a pure state machine: keys in; the buffer, the cursor and the bytes that
// draw the row out.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "key.h"

class LineEditor {
 public:
  enum class Result { none, submit, eof, interrupt };

  // `prompt` is plain ASCII, e.g. "> ". History keeps at most `historyLimit` lines.
  explicit LineEditor(std::string prompt, size_t historyLimit = 1000);

  // Applies one key. `submit`: `line` gets the entered text (the buffer empties, a non-empty
  // line goes into the history). `eof`: Ctrl-D on an empty buffer (on a non-empty one it
  // deletes under the cursor and gives none). `interrupt`: Ctrl-C.
  Result apply(const Key& key, std::string& line);

  void setColumns(int columns);  // the terminal's width; long lines scroll sideways

  // Bytes that draw the whole input row, cursor included, from any cursor position in that
  // row: "\r", the prompt, the visible slice of the buffer, clear to end of line, then the
  // cursor moved to its column ("\r\x1b[<n>C", or nothing at column 0).
  std::string render() const;

  // Bytes that leave the input row empty with the cursor at its start, so that an incoming
  // line can be printed there: "\r\x1b[K".
  std::string clear() const;

  const std::string& buffer() const;
  size_t cursor() const;  // byte offset into buffer()

 private:
  std::string prompt_;
  size_t historyLimit_;
  std::string buffer_;
  size_t cursor_ = 0;
  int columns_ = 80;
  std::deque<std::string> history_;
  size_t historyIndex_ = 0;  // history_.size() while editing the new line
  std::string draft_;        // the new line, kept while browsing the history
};
