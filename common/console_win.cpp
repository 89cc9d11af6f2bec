#include <windows.h>

#include <string>

#include "console.h"
#include "utf16.h"

void consoleWrite(ConsoleStream stream, std::string_view text) {
  HANDLE h = GetStdHandle(stream == ConsoleStream::err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    // A real console: UTF-16 in one call, leaving the console's code page to the shell. A line
    // that fits converts on the stack, so that reporting memory running out needs none.
    DWORD written = 0;
    char16_t small[512];
    if (const auto units = utf16FromUtf8Into(text, small)) {
      WriteConsoleW(h, reinterpret_cast<const wchar_t*>(small), static_cast<DWORD>(*units),
                    &written, nullptr);
      return;
    }
    const std::u16string wide = utf16FromUtf8(text);
    WriteConsoleW(h, reinterpret_cast<const wchar_t*>(wide.data()), static_cast<DWORD>(wide.size()),
                  &written, nullptr);
    return;
  }
  // A pipe or a file: the UTF-8 bytes as they are, LF without CR (no CRT text mode in the way).
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
    text.remove_prefix(written);
  }
}
