// Encoding one code point as UTF-8.
#pragma once

#include <string>

// Appends the UTF-8 form of `c` (at most U+10FFFF, no surrogate) to `out`.
void appendUtf8(std::string& out, char32_t c);
