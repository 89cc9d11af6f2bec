#include "console_text.h"

#include "utf8.h"

namespace {

constexpr char16_t kCtrlZ = 0x1A;

}  // namespace

void ConsoleTextDecoder::feed(std::u16string_view units, std::string& out) {
  for (const char16_t u : units) {
    if (ended_) return;
    if (pendingHigh_ != 0) {
      const char16_t high = pendingHigh_;
      pendingHigh_ = 0;
      if (isLowSurrogate(u)) {
        appendCodePoint(out, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{u} - 0xDC00));
        atLineStart_ = false;
        continue;
      }
      appendCodePoint(out, kReplacementChar);
    }
    if (u == kCtrlZ && atLineStart_) {
      ended_ = true;
      return;
    }
    if (isHighSurrogate(u)) {
      pendingHigh_ = u;
    } else {
      appendCodePoint(out, isLowSurrogate(u) ? kReplacementChar : char32_t{u});
    }
    atLineStart_ = u == u'\n';
  }
}
