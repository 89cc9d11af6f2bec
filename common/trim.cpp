#include "trim.h"

#include "utf8.h"

bool isUnicodeWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const DecodedCodePoint cp = decodeFirst(text);
    if (!cp.valid || !isUnicodeWhiteSpace(cp.value)) break;
    text.remove_prefix(cp.length);
  }
  while (!text.empty()) {
    const DecodedCodePoint cp = decodeLast(text);
    if (!cp.valid || !isUnicodeWhiteSpace(cp.value)) break;
    text.remove_suffix(cp.length);
  }
  return text;
}
