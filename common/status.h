// A failure as a value: every call that can fail returns one, and the caller tests it at once.
#pragma once

#include <string>
#include <utility>

struct Status {
  std::string error;  // the failure's descriptive text; empty on success

  bool ok() const { return error.empty(); }
  static Status success() { return {}; }
  static Status failure(std::string text) { return Status{std::move(text)}; }
};
