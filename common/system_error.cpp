#include "system_error.h"

std::string systemTextAsClause(std::string_view text) {
  std::string clause;
  clause.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const bool lineBreak = text[i] == '\r' || text[i] == '\n';
    if (!lineBreak) {
      clause.push_back(text[i]);
    } else if (i == 0 || (text[i - 1] != '\r' && text[i - 1] != '\n')) {
      clause.push_back(' ');
    }
  }
  const auto trimTrailingSpace = [&] {
    while (!clause.empty() && (clause.back() == ' ' || clause.back() == '\t')) clause.pop_back();
  };
  trimTrailingSpace();
  if (!clause.empty() && clause.back() == '.') clause.pop_back();
  trimTrailingSpace();
  return clause;
}

Status systemFailure(std::string_view what, unsigned long code, FailureKind kind) {
  std::string text;
  if (!what.empty()) text.append(what).append(": ");
  text.append(systemErrorText(code));
  return Status::failure(kind, std::move(text));
}

Status lastSystemFailure(std::string_view what) { return systemFailure(what, lastSystemError()); }
