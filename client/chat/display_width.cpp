#include "display_width.h"

int codePointWidth(char32_t c) { return c < 0x20 ? 0 : 1; }

size_t displayWidth(std::string_view utf8) { return utf8.size(); }
