// A failed system call as a Status: what was attempted, a colon, and the system's text for the
// error ("bind 127.0.0.1 port 9001: Address already in use").
#pragma once

#include <cerrno>
#include <string>

#include "status.h"

// `code` is an errno value, by default the one the failed call left.
Status errnoFailure(const std::string& what, int code = errno);
