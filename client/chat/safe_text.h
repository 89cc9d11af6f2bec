// Outside text made harmless for the terminal.
#pragma once

#include <string>
#include <string_view>

// C0 controls but tab, DEL and C1 controls become visible placeholders (never the byte
// itself, above all never ESC); invalid UTF-8 becomes U+FFFD. Everything else unchanged.
//
// A C0 control c shows as its control picture U+2400 + c (ESC as U+241B "␛"), DEL as U+2421
// "␡", a C1 control (U+0080 to U+009F, encoded in UTF-8) as U+2426 "␦". Invalid UTF-8 gives
// one U+FFFD per byte that does not begin a valid sequence, as the server's own decoding counts
// them.
std::string safeForTerminal(std::string_view bytes);
