// One key press, as the line editor sees it.
#pragma once

#include <string>

enum class KeyCode {
  text,  // `text` holds one or more whole UTF-8 characters to insert
  enter,
  backspace,
  del,
  left,
  right,
  home,
  end,
  up,
  down,
  wordLeft,
  wordRight,    // Ctrl/Alt + left/right
  killToStart,  // Ctrl-U
  killToEnd,    // Ctrl-K
  killWord,     // Ctrl-W: the word before the cursor
  eof,          // Ctrl-D
  interrupt,    // Ctrl-C
  redraw,       // Ctrl-L
  ignored,      // anything else (unknown escape sequences, function keys)
};

struct Key {
  KeyCode code = KeyCode::ignored;
  std::string text;

  friend bool operator==(const Key&, const Key&) = default;
};
