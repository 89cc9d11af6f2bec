#include "protocol.h"

namespace {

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
  if (consumePrefix(rest, kUsernameTag)) return {LineKind::username, rest, {}};
  if (consumePrefix(rest, kSystemTag)) return {LineKind::system, {}, rest};
  if (consumePrefix(rest, kSelfTag)) return {LineKind::self, {}, rest};
  const size_t bar = line.find(kNameBar);
  if (bar != std::string_view::npos && beginsWithNameEmoji(line.substr(0, bar))) {
    return {LineKind::chat, line.substr(0, bar), line.substr(bar + 1)};
  }
  return {LineKind::other, {}, line};
}
