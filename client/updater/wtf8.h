// Lossless conversion between Windows' UTF-16 names and 8-bit text.
//
// Windows accepts file names with unpaired surrogates, which UTF-8 cannot carry. WTF-8 encodes
// them like any other code point below U+10000, so a name converted to 8 bits and back is the
// very same name; every valid UTF-16 text converts to ordinary UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string wtf8FromUtf16(std::u16string_view text);

// Bytes that form no code point become U+FFFD.
std::u16string utf16FromWtf8(std::string_view text);
