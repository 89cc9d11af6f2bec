// Bytes as a readable, quoted text for failure messages.
#pragma once

#include <string>
#include <string_view>

// Line feed and carriage return as \n and \r, other control bytes and bytes that are not part
// of well-formed UTF-8 as \xNN, everything else as it is (so names and other UTF-8 text stay
// readable); a text longer than 300 bytes is shortened in the middle.
std::string quoteBytes(std::string_view bytes);
