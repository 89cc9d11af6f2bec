#include <windows.h>

#include <string>

#include "system_error.h"
#include "wide_text_win.h"

std::string systemErrorText(unsigned long code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return "error " + std::to_string(code);
  const std::string text = utf8FromWide(std::wstring_view(message, length));
  LocalFree(message);
  return systemTextAsClause(text);
}

unsigned long lastSystemError() { return GetLastError(); }
