#include "join_watch.h"

#include "protocol.h"

namespace {

// How the server announces a join, after the name.
constexpr std::string_view kJoinedText = " joined QUORV server";

constexpr std::string_view kPageNameHead = R"({"type":"name","name":")";
constexpr std::string_view kPageSystemHead = R"({"type":"system","text":")";
constexpr std::string_view kPageTail = R"("})";

// The one string field of a page message that starts with `head`; nothing for any other.
bool pageField(std::string_view message, std::string_view head, std::string_view& value) {
  if (!message.starts_with(head) || !message.ends_with(kPageTail)) return false;
  value = message.substr(head.size(), message.size() - head.size() - kPageTail.size());
  return true;
}

}  // namespace

bool JoinWatch::onJoinText(std::string_view text) {
  if (joined_ || name_.empty()) return false;
  joined_ = text.size() == name_.size() + kJoinedText.size() && text.starts_with(name_) &&
            text.ends_with(kJoinedText);
  return joined_;
}

bool JoinWatch::onServerLine(std::string_view line) {
  const ChatLine parsed = parseChatLine(line);
  if (parsed.kind == LineKind::username && name_.empty()) {
    name_ = std::string(parsed.name);
    return false;
  }
  return parsed.kind == LineKind::system && onJoinText(parsed.text);
}

bool JoinWatch::onPageMessage(std::string_view message) {
  std::string_view value;
  if (name_.empty() && pageField(message, kPageNameHead, value)) {
    name_ = std::string(value);
    return false;
  }
  return pageField(message, kPageSystemHead, value) && onJoinText(value);
}
