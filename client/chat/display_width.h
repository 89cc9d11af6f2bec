// Terminal columns of text, from a table of our own: the C library's wcwidth depends on the
// locale, and MinGW has none.
#pragma once

#include <cstddef>
#include <string_view>

// 0 (combining marks, zero-width format characters, variation selectors), 2 (East Asian
// wide and fullwidth, emoji shown as emoji by default) or 1.
int codePointWidth(char32_t c);

// The columns of a whole text as a terminal shows it: U+FE0F after a narrow pictograph makes
// it two columns wide, an emoji ZWJ sequence takes the width of its first emoji, a malformed
// byte takes one column (it shows as U+FFFD).
size_t displayWidth(std::string_view utf8);
