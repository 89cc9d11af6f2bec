#include "safe_text.h"

std::string safeForTerminal(std::string_view bytes) { return std::string(bytes); }
