#include <windows.h>

#include "server_console.h"

void prepareServerConsole() {
  // QuickEdit mode lets a click start a selection, and while one is open the console takes no
  // output, so every thread that prints waits. ENABLE_EXTENDED_FLAGS without
  // ENABLE_QUICK_EDIT_MODE turns it off; selecting still works from the window menu (Edit >
  // Mark). See SetConsoleMode:
  // https://learn.microsoft.com/en-us/windows/console/setconsolemode
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == nullptr || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  SetConsoleMode(in, (mode | ENABLE_EXTENDED_FLAGS) & ~static_cast<DWORD>(ENABLE_QUICK_EDIT_MODE));
}
