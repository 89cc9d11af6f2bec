#include "chat_line.h"

ChatLine parseChatLine(std::string_view line) { return {LineKind::other, {}, line}; }
