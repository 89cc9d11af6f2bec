// UTF-8 <-> Windows' wide strings, for the Windows platform files alone: common/utf16's rules
// (malformed bytes and unpaired surrogates become U+FFFD unless WTF-8 is asked for) over
// wchar_t, which is a UTF-16 unit on Windows.
#pragma once

#include <string>
#include <string_view>

#include "utf8.h"

std::wstring wideFromUtf8(std::string_view text, Surrogates surrogates = Surrogates::rejected);

std::string utf8FromWide(std::wstring_view text, Surrogates surrogates = Surrogates::rejected);
