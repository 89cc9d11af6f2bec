// Bytes from a POSIX terminal in raw mode (VT sequences, UTF-8) to keys.
//
// Ctrl-A -> home, Ctrl-E -> end, Ctrl-B/F -> left/right, Ctrl-P/N -> up/down, 0x7F and 0x08 ->
// backspace, CR or LF -> enter, Ctrl-D/C/L/U/K/W; ESC [ A/B/C/D, ESC O A.., ESC [ H/F,
// ESC [ 1~/4~/7~/8~, ESC [ 3~, ESC [ 1;5C and friends (any modifier on left/right moves by
// word), ESC b/f, ESC DEL (Alt-Backspace) -> killWord. The markers of bracketed paste are
// dropped (the pasted text arrives as keys). Characters typed one after another come as one
// text key; tab is text. Malformed UTF-8 and C1 controls are dropped, other sequences and
// controls give `ignored`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "key.h"

class KeyDecoder {
 public:
  // Appends every complete key in `bytes` (and earlier leftovers) to `out`. An incomplete
  // escape or UTF-8 sequence waits for the next feed.
  void feed(std::string_view bytes, std::vector<Key>& out);
  // True while an incomplete sequence waits. A lone ESC is only a key once nothing has
  // followed it for a short while: the caller then calls flush().
  bool pending() const;
  // Gives up waiting: an incomplete escape sequence (a lone ESC among them) becomes `ignored`,
  // an incomplete UTF-8 sequence is dropped.
  void flush(std::vector<Key>& out);

 private:
  std::string pending_;
};
