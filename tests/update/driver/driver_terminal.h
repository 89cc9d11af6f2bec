// Whether the driver owns its terminal: "foreground", "background" (reading it would stop the
// program) or "no terminal". Linux: driver_terminal_posix.cpp; Windows: driver_terminal_win.cpp.
#pragma once

#include <string>

std::string terminalOwnership();
