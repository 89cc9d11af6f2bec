#include "chat_line.h"

#include <array>

namespace {

// A user name begins with one of the server's emoji, so no text that a client sends can pass
// for a system line, and a line that begins otherwise is not a chat line.
constexpr std::array<std::string_view, 8> kNameEmoji = {"\U0001F9EC", "\u26A1",     "\U0001F6F8",
                                                        "\U0001F9E0", "\U0001F680", "\U0001F47E",
                                                        "\U0001F4BB", "\U0001F310"};

bool beginsWithNameEmoji(std::string_view name) {
  for (std::string_view emoji : kNameEmoji) {
    if (name.starts_with(emoji)) return true;
  }
  return false;
}

bool consumePrefix(std::string_view& line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  return true;
}

}  // namespace

ChatLine parseChatLine(std::string_view line) {
  if (line.empty()) return {LineKind::empty, {}, {}};
  std::string_view rest = line;
  if (consumePrefix(rest, "[USERNAME]")) return {LineKind::username, rest, {}};
  if (consumePrefix(rest, "[SYSTEM]")) return {LineKind::system, {}, rest};
  if (consumePrefix(rest, "[SELF]")) return {LineKind::self, {}, rest};
  const size_t bar = line.find('|');
  if (bar != std::string_view::npos && beginsWithNameEmoji(line.substr(0, bar))) {
    return {LineKind::chat, line.substr(0, bar), line.substr(bar + 1)};
  }
  return {LineKind::other, {}, line};
}
