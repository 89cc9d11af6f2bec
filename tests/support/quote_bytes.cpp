#include "quote_bytes.h"

#include <cstddef>

namespace {

// The length of the well-formed UTF-8 sequence that starts at `at` (at most 4 bytes), or 0.
size_t utf8SequenceAt(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char secondLow = 0x80, secondHigh = 0xBF;  // the second byte's range after this lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  if (byte(at + 1) < secondLow || byte(at + 1) > secondHigh) return 0;
  for (size_t i = at + 2; i < at + length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void appendShown(std::string_view bytes, std::string& shown) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      if (const size_t length = utf8SequenceAt(bytes, i); length > 0) {
        shown.append(bytes.substr(i, length));
        i += length;
        continue;
      }
    }
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      shown += "\\x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
    ++i;
  }
}

}  // namespace

std::string quoteBytes(std::string_view bytes) {
  const size_t limit = 300;
  std::string shown = "\"";
  if (bytes.size() <= limit) {
    appendShown(bytes, shown);
  } else {
    // A character cut at either end shows as its bytes.
    appendShown(bytes.substr(0, limit / 2), shown);
    shown += "...(" + std::to_string(bytes.size()) + " bytes)...";
    appendShown(bytes.substr(bytes.size() - limit / 2), shown);
  }
  return shown + "\"";
}
