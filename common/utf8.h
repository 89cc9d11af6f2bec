// UTF-8, as every program reads and writes it: one decoder and one encoder for the whole tree.
//
// Malformed input is never an error: it decodes one byte at a time to U+FFFD, so text from a
// client, a console or a file name always decodes to something and never stalls a loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kReplacementChar = 0xFFFD;

constexpr bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether a surrogate (U+D800 to U+DFFF) written as a three-byte sequence is a code point.
// UTF-8 forbids it. WTF-8 takes it: Windows file names may hold unpaired UTF-16 surrogates, and
// the updater carries such names through 8-bit text unchanged.
enum class Surrogates { rejected, accepted };

struct DecodedCodePoint {
  char32_t value;  // U+FFFD for a malformed sequence
  size_t length;   // bytes consumed: the sequence's length, or 1 when malformed
  bool valid;
};

// Decodes the code point that starts at the front of `text`, which must not be empty.
DecodedCodePoint decodeFirst(std::string_view text, Surrogates surrogates = Surrogates::rejected);

// Decodes the code point that ends at the back of `text`, which must not be empty. A byte that
// is not the end of a valid sequence decodes as malformed, with length 1.
DecodedCodePoint decodeLast(std::string_view text);

// Appends `c` (at most U+10FFFF) in its shortest UTF-8 form; a surrogate gets the three bytes
// that WTF-8 gives it.
void appendCodePoint(std::string& out, char32_t c);
