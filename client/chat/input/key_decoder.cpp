#include "key_decoder.h"

#include <charconv>

#include "control_keys.h"
#include "utf8.h"

namespace {

constexpr char kEsc = '\x1b';
// An escape sequence longer than this is garbage: it is dropped rather than waited for.
constexpr size_t kMaxSequence = 32;

struct Step {
  enum { incomplete, key, none } kind;
  size_t length;  // bytes consumed (key, none)
  KeyCode code;
};

Step incomplete() { return {Step::incomplete, 0, KeyCode::ignored}; }

int number(std::string_view text, int fallback) {
  int value = fallback;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (error == std::errc{} && end == text.data() + text.size()) ? value : fallback;
}

// `params` holds the bytes between "ESC [" and the final byte.
KeyCode csiKey(std::string_view params, char final) {
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return KeyCode::ignored;
  const size_t semicolon = params.find(';');
  const int first = number(params.substr(0, semicolon), 1);
  const int modifier =
      semicolon == std::string_view::npos ? 1 : number(params.substr(semicolon + 1), 1);
  switch (final) {
    case 'A':
      return KeyCode::up;
    case 'B':
      return KeyCode::down;
    case 'C':
      return modifier == 1 ? KeyCode::right : KeyCode::wordRight;
    case 'D':
      return modifier == 1 ? KeyCode::left : KeyCode::wordLeft;
    case 'H':
      return KeyCode::home;
    case 'F':
      return KeyCode::end;
    case '~':
      switch (first) {
        case 1:
        case 7:
          return KeyCode::home;
        case 4:
        case 8:
          return KeyCode::end;
        case 3:
          return KeyCode::del;
        default:
          return KeyCode::ignored;
      }
    default:
      return KeyCode::ignored;
  }
}

// The escape sequence at the front of `bytes`, which begins with ESC.
Step escape(std::string_view bytes) {
  if (bytes.size() < 2) return incomplete();
  const char second = bytes[1];
  if (second == '[') {
    size_t end = 2;
    while (end < bytes.size() && end < kMaxSequence && bytes[end] >= 0x20 && bytes[end] <= 0x3F) {
      ++end;
    }
    if (end == kMaxSequence) return {Step::key, end, KeyCode::ignored};
    if (end == bytes.size()) return incomplete();
    const char final = bytes[end];
    if (final < 0x40 || final > 0x7E) return {Step::key, end, KeyCode::ignored};
    const std::string_view params = bytes.substr(2, end - 2);
    if (final == '~' && (params == "200" || params == "201")) return {Step::none, end + 1, {}};
    return {Step::key, end + 1, csiKey(params, final)};
  }
  if (second == 'O') {
    if (bytes.size() < 3) return incomplete();
    switch (bytes[2]) {
      case 'A':
        return {Step::key, 3, KeyCode::up};
      case 'B':
        return {Step::key, 3, KeyCode::down};
      case 'C':
        return {Step::key, 3, KeyCode::right};
      case 'D':
        return {Step::key, 3, KeyCode::left};
      case 'H':
        return {Step::key, 3, KeyCode::home};
      case 'F':
        return {Step::key, 3, KeyCode::end};
      default:
        return {Step::key, 2, KeyCode::ignored};
    }
  }
  if (second == 'b') return {Step::key, 2, KeyCode::wordLeft};
  if (second == 'f') return {Step::key, 2, KeyCode::wordRight};
  if (second == '\x7f' || second == '\x08') return {Step::key, 2, KeyCode::killWord};
  // Alt and a printable key: nothing here. Before anything else the ESC stands alone.
  if (second >= 0x20 && second < 0x7F) return {Step::key, 2, KeyCode::ignored};
  return {Step::key, 1, KeyCode::ignored};
}

// Whether `bytes`, shorter than the sequence its lead byte announces, can still become a valid
// UTF-8 sequence.
bool utf8Prefix(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  if (length == 0 || bytes.size() >= length) return false;
  for (size_t i = 1; i < bytes.size(); ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& out) {
  pending_.append(bytes);
  const std::string_view all = pending_;
  std::string text;
  auto flushText = [&] {
    if (!text.empty()) out.push_back({KeyCode::text, std::move(text)});
    text.clear();
  };

  size_t i = 0;
  while (i < all.size()) {
    const std::string_view rest = all.substr(i);
    const auto b = static_cast<unsigned char>(rest[0]);
    if (b == kEsc) {
      const Step step = escape(rest);
      if (step.kind == Step::incomplete) break;
      if (step.kind == Step::key) {
        flushText();
        out.push_back({step.code, {}});
      }
      i += step.length;
    } else if (b == '\t' || (b >= 0x20 && b < 0x7F)) {
      text.push_back(static_cast<char>(b));
      ++i;
    } else if (b < 0x80) {
      flushText();
      out.push_back({controlKey(b), {}});
      ++i;
    } else {
      if (utf8Prefix(rest)) break;
      const DecodedCodePoint cp = decodeFirst(rest);
      if (cp.valid && cp.value > 0x9F) text.append(rest.substr(0, cp.length));
      i += cp.length;
    }
  }
  flushText();
  pending_.erase(0, i);
}

bool KeyDecoder::pending() const { return !pending_.empty(); }

void KeyDecoder::flush(std::vector<Key>& out) {
  if (!pending_.empty() && pending_[0] == kEsc) out.push_back({KeyCode::ignored, {}});
  pending_.clear();
}
