// Terminal columns of text, from a table of our own: the C library's wcwidth depends on the
// locale, and MinGW has none.
#pragma once

#include <cstddef>
#include <string_view>

// 0 (combining marks, zero-width format characters, variation selectors), 2 (East Asian
// wide and fullwidth, emoji shown as emoji by default) or 1 (everything else, controls and
// unassigned code points included: this program never writes a control, it writes a
// one-column picture of it).
int codePointWidth(char32_t c);

// What the cursor steps over as one character: a code point with the zero-width ones after
// it; an emoji also takes its skin-tone modifier and, across each zero-width joiner, the next
// emoji. A malformed byte is a character of its own, one column wide (it shows as U+FFFD).
struct Cluster {
  size_t length;  // bytes
  int width;      // columns
};

// The character at the front of `text`, which must not be empty.
Cluster firstCluster(std::string_view text);

// The columns of a whole text as a terminal shows it: U+FE0F after a narrow pictograph makes
// it two columns wide, an emoji ZWJ sequence takes the width of its first emoji, a malformed
// byte takes one column.
size_t displayWidth(std::string_view utf8);
