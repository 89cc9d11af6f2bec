#include "trusted_comment.h"

#include "update_names.h"

std::optional<SignedRelease> parseTrustedComment(std::string_view comment) {
  for (const char c : comment) {
    if (static_cast<unsigned char>(c) <= 0x20 && c != ' ') return std::nullopt;
    if (c == 0x7F) return std::nullopt;
  }
  std::string words[3];
  for (size_t i = 0; i < 3; ++i) {
    const size_t space = comment.find(' ');
    if ((i < 2) == (space == std::string_view::npos)) return std::nullopt;
    words[i] = std::string(comment.substr(0, space));
    if (words[i].empty()) return std::nullopt;
    if (i < 2) comment.remove_prefix(space + 1);
  }
  return SignedRelease{std::move(words[0]), std::move(words[1]), std::move(words[2])};
}

std::string trustedCommentFor(std::string_view version, std::string_view platform) {
  std::string comment(kProgramName);
  comment += ' ';
  comment += version;
  comment += ' ';
  comment += platform;
  return comment;
}
