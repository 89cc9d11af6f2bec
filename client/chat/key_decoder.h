// Bytes from a POSIX terminal in raw mode (VT sequences, UTF-8) to keys.
//
// Ctrl-A -> home, Ctrl-E -> end, Ctrl-B/F -> left/right, 0x7F and 0x08 -> backspace, CR or LF
// -> enter, ESC [ A/B/C/D, ESC O A.., ESC [ H/F, ESC [ 1~/4~/7~/8~, ESC [ 3~, ESC [ 1;5C and
// friends, ESC b/f. Bracketed paste markers are dropped; the pasted text arrives as keys.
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
  void flush(std::vector<Key>& out);

 private:
  std::string pending_;
};
