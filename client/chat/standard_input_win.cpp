#include <windows.h>

#include <string>

#include "standard_input.h"

long readStandardInput(char* buffer, size_t capacity) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) {
    // A console reads UTF-16; converted, each unit takes at most three bytes of UTF-8 (a
    // surrogate pair, two units, four). Ctrl-Z on a line of its own ends the input, as the
    // console's own programs have it.
    wchar_t wide[1024];
    DWORD units = static_cast<DWORD>(capacity / 3 < 1024 ? capacity / 3 : 1024);
    DWORD got = 0;
    if (!ReadConsoleW(in, wide, units, &got, nullptr)) return -1;
    if (got == 0 || wide[0] == 0x1A) return 0;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(got), buffer,
                                          static_cast<int>(capacity), nullptr, nullptr);
    return bytes > 0 ? bytes : -1;
  }
  DWORD got = 0;
  if (!ReadFile(in, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(got);
}
