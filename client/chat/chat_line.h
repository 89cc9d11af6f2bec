// The server's lines: "[USERNAME]name", "[SYSTEM]text", "[SELF]message", "name|message", and
// the empty line after each system line.
#pragma once

#include <string_view>

enum class LineKind { username, system, self, chat, empty, other };

struct ChatLine {
  LineKind kind = LineKind::other;
  std::string_view name;  // username: the announced name; chat: the sender's name
  std::string_view text;  // system: after "[SYSTEM]"; self and chat: the message; other: all
};

// `line` without its line feed. The views point into `line`.
ChatLine parseChatLine(std::string_view line);
