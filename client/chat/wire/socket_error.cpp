#include "socket_error.h"

#include "system_error.h"

std::string socketErrorText(int code) {
  std::string text = systemErrorText(static_cast<unsigned long>(code));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

Status socketFailure(const std::string& what, int code) {
  return Status::failure(what + ": " + socketErrorText(code));
}
