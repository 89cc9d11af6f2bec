// The platform's own description of an error code, on one line (no trailing period handling:
// the text is the system's), UTF-8 on every platform.
#pragma once

#include <string>

// POSIX: an errno value (strerror). Windows: a Win32 or Winsock error code (the system's
// message table through FormatMessageW), with line breaks folded into spaces.
std::string systemErrorText(unsigned long code);
