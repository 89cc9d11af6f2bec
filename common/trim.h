// Trimming of client text: leading and trailing Unicode white space goes; a byte sequence that is
// not valid UTF-8 is never white space, so the trim stops at it. The server trims every line it
// reads with it (and drops what is left empty); quorv-chat tells with the same code which lines
// the server will drop, and so never echo.
#pragma once

#include <string_view>

bool isUnicodeWhiteSpace(char32_t c);

std::string_view trim(std::string_view text);
