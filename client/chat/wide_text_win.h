// UTF-8 to UTF-16 for the Windows calls that take wide text (names, console output).
#pragma once

#include <string>
#include <string_view>

// Malformed UTF-8 becomes U+FFFD, as MultiByteToWideChar without MB_ERR_INVALID_CHARS has it.
std::wstring utf16FromUtf8(std::string_view text);
