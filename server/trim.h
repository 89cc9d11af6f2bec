// Trimming of client text: leading and trailing Unicode white space goes; a byte sequence that is
// not valid UTF-8 is never white space, so the trim stops at it.
#pragma once

#include <string_view>

bool isUnicodeWhiteSpace(char32_t c);

std::string_view trim(std::string_view text);
