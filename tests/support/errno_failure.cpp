#include "errno_failure.h"

#include "system_error.h"

Status errnoFailure(const std::string& what, int code) {
  return Status::failure(what + ": " + systemErrorText(static_cast<unsigned long>(code)));
}
