#include <cstring>

#include "system_error.h"

std::string systemErrorText(unsigned long code) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not live in `buffer`.
  return ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}
