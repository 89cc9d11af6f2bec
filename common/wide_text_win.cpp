#include "wide_text_win.h"

#include "utf16.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t is one UTF-16 unit");

std::wstring wideFromUtf8(std::string_view text, Surrogates surrogates) {
  const std::u16string units = utf16FromUtf8(text, surrogates);
  return std::wstring(units.begin(), units.end());
}

std::string utf8FromWide(std::wstring_view text, Surrogates surrogates) {
  const std::u16string units(text.begin(), text.end());
  return utf8FromUtf16(units, surrogates);
}
