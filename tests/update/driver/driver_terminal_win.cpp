#include <windows.h>

#include "driver_terminal.h"

// A Windows console has no background: whoever is attached to it reads it.
std::string terminalOwnership() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ? "foreground" : "no terminal";
}
