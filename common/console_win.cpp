#include <windows.h>

#include <string>

#include "console.h"

namespace {

std::wstring utf16FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
  if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
  return out;
}

}  // namespace

void consoleWrite(ConsoleStream stream, std::string_view text) {
  HANDLE h = GetStdHandle(stream == ConsoleStream::err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    // A real console: UTF-16 in one call, leaving the console's code page to the shell. A line
    // that fits converts on the stack, so that reporting memory running out needs none.
    DWORD written = 0;
    wchar_t small[512];
    const int fits = text.empty() ? 0
                                  : MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                                        static_cast<int>(text.size()), small, 512);
    if (fits > 0) {
      WriteConsoleW(h, small, static_cast<DWORD>(fits), &written, nullptr);
      return;
    }
    const std::wstring wide = utf16FromUtf8(text);
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // A pipe or a file: the UTF-8 bytes as they are, LF without CR (no CRT text mode in the way).
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return;
    text.remove_prefix(written);
  }
}
