#include "safe_text.h"

#include "utf8.h"

namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kC1Placeholder = 0x2426;

}  // namespace

std::string safeForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // Plain printable ASCII, the bulk of any chat, is copied without decoding.
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      bytes.remove_prefix(1);
      continue;
    }
    const DecodedCodePoint cp = decodeFirst(bytes);
    const char32_t c = cp.value;
    if (c == '\t') {
      out.push_back('\t');
    } else if (c < 0x20) {
      appendUtf8(out, kControlPictures + c);
    } else if (c == 0x7F) {
      appendUtf8(out, kDeletePicture);
    } else if (c >= 0x80 && c <= 0x9F) {
      appendUtf8(out, kC1Placeholder);
    } else if (!cp.valid) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(bytes.substr(0, cp.length));
    }
    bytes.remove_prefix(cp.length);
  }
  return out;
}
