#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "console_text.h"
#include "standard_input.h"

namespace {

// Only plain mode's sender thread reads standard input.
ConsoleTextDecoder consoleText;
std::string consoleBytes;  // converted, not yet handed out

}  // namespace

long readStandardInput(char* buffer, size_t capacity) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) {
    // A console reads UTF-16; its text is converted as a whole (ConsoleTextDecoder), and what
    // does not fit `buffer` waits for the next call.
    while (consoleBytes.empty()) {
      if (consoleText.ended()) return 0;
      wchar_t wide[1024];
      DWORD got = 0;
      if (!ReadConsoleW(in, wide, sizeof wide / sizeof wide[0], &got, nullptr)) return -1;
      if (got == 0) return 0;
      consoleText.feed(std::u16string_view(reinterpret_cast<const char16_t*>(wide), got),
                       consoleBytes);
    }
    const size_t n = std::min(capacity, consoleBytes.size());
    std::memcpy(buffer, consoleBytes.data(), n);
    consoleBytes.erase(0, n);
    return static_cast<long>(n);
  }
  DWORD got = 0;
  if (!ReadFile(in, buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(got);
}
