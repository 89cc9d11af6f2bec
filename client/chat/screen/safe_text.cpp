#include "safe_text.h"

#include "utf8.h"

namespace {

constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kC1Placeholder = 0x2426;
constexpr char32_t kBlackFlag = 0x1F3F4;

bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }

struct CodeRange {
  char32_t first;
  char32_t last;
};

// The characters that reorder a line or show nothing, but for the joiners, which text needs:
// the one list that the page shows alike.
constexpr CodeRange kInvisible[] = {
#include "invisible_characters.inc"
};

bool isInvisibleFormat(char32_t c) {
  for (const CodeRange& range : kInvisible) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

void appendCodeMark(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t v = c; v != 0 || digits.size() < 4; v >>= 4)
    digits.insert(digits.begin(), kHex[v & 0xF]);
  out += "<U+" + digits + ">";
}

// How many bytes at the end of `bytes` are the start of a character that may still end well.
size_t unfinishedTail(std::string_view bytes) {
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = 0;
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    if (b >= 0xE0 && b <= 0xEF) length = 3;
    if (b >= 0xF0 && b <= 0xF4) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string safeForTerminal(std::string_view bytes, bool keepLineFeeds) {
  std::string out;
  out.reserve(bytes.size());
  char32_t previous = 0;  // the last character kept as it is
  while (!bytes.empty()) {
    // Plain printable ASCII, the bulk of any chat, is copied without decoding.
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      previous = b;
      bytes.remove_prefix(1);
      continue;
    }
    const DecodedCodePoint cp = decodeFirst(bytes);
    const char32_t c = cp.value;
    const char32_t before = previous;
    previous = 0;
    if (c == '\t' || (c == '\n' && keepLineFeeds)) {
      out.push_back(static_cast<char>(c));
      previous = c;
    } else if (c < 0x20) {
      appendCodePoint(out, kControlPictures + c);
    } else if (c == 0x7F) {
      appendCodePoint(out, kDeletePicture);
    } else if (c >= 0x80 && c <= 0x9F) {
      appendCodePoint(out, kC1Placeholder);
    } else if (!cp.valid) {
      appendCodePoint(out, kReplacementChar);
    } else if (isInvisibleFormat(c) && !(isTag(c) && (before == kBlackFlag || isTag(before)))) {
      appendCodeMark(out, c);
    } else {
      out.append(bytes.substr(0, cp.length));
      previous = c;
    }
    bytes.remove_prefix(cp.length);
  }
  return out;
}

std::string SafeTerminalStream::feed(std::string_view bytes) {
  pending_.append(bytes);
  const size_t complete = pending_.size() - unfinishedTail(pending_);
  std::string out = safeForTerminal(std::string_view(pending_).substr(0, complete), true);
  pending_.erase(0, complete);
  return out;
}

std::string SafeTerminalStream::finish() {
  std::string out = safeForTerminal(pending_, true);
  pending_.clear();
  return out;
}
