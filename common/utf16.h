// UTF-8 <-> UTF-16, the text of Windows' wide API (console, file names, system messages,
// adapter names). Plain code over common/utf8 rather than the system's converters, so that both
// builds convert alike, to the byte, and the rules are tested natively as well as under Wine.
// The Windows code takes wchar_t strings through wide_text_win.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utf8.h"

// Malformed bytes become U+FFFD, one for each byte that decodeFirst passes over. With
// Surrogates::accepted (WTF-8), an encoded surrogate becomes that one unit.
std::u16string utf16FromUtf8(std::string_view text, Surrogates surrogates = Surrogates::rejected);

// The same into `out` without allocating (for a console line reporting memory running out):
// the number of units written, or nothing when they would not all fit.
std::optional<size_t> utf16FromUtf8Into(std::string_view text, std::span<char16_t> out,
                                        Surrogates surrogates = Surrogates::rejected);

// A surrogate pair becomes its code point. An unpaired surrogate becomes U+FFFD, or with
// Surrogates::accepted its own three bytes (WTF-8), so that utf16FromUtf8(.., accepted) gives
// back the very same units.
std::string utf8FromUtf16(std::u16string_view text, Surrogates surrogates = Surrogates::rejected);
