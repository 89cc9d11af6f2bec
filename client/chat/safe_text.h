// Outside text made harmless for the terminal.
#pragma once

#include <string>
#include <string_view>

// C0 controls but tab, DEL and C1 controls become visible placeholders (never the byte
// itself, above all never ESC); invalid UTF-8 becomes U+FFFD. Everything else unchanged.
std::string safeForTerminal(std::string_view bytes);
