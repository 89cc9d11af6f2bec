#include <cerrno>
#include <cstring>

#include "system_error.h"

std::string systemErrorText(unsigned long code) {
  char buffer[256];
  // glibc's GNU strerror_r (C++ builds get it, as _GNU_SOURCE is on): it returns the text, which
  // need not live in `buffer`, and is safe in any thread, unlike strerror. Other systems have
  // only the XSI strerror_r, which returns an int and always fills `buffer`.
  return systemTextAsClause(::strerror_r(static_cast<int>(code), buffer, sizeof buffer));
}

unsigned long lastSystemError() { return static_cast<unsigned long>(errno); }
