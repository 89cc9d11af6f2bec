#include "incoming_lines.h"

#include <algorithm>

namespace {

// Cuts `line`, longer than `limit`, to at most `limit` bytes without splitting a UTF-8
// character: back over at most three continuation bytes (a character has at most four bytes).
void cutAtCharacter(std::string& line, size_t limit) {
  size_t end = limit;
  while (end > 0 && limit - end < 3 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) {
    --end;
  }
  line.resize(end);
}

}  // namespace

void IncomingLines::feed(std::string_view bytes, std::vector<std::string>& out) {
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (!cutting_) {
      partial_.append(piece.substr(0, limit_ + 1 - std::min(partial_.size(), limit_ + 1)));
      if (partial_.size() > limit_) {
        cutAtCharacter(partial_, limit_);
        partial_.append(kCutMark);
        out.push_back(std::move(partial_));
        partial_.clear();
        cutting_ = true;
      }
    }
    if (lf == std::string_view::npos) return;
    if (cutting_) {
      cutting_ = false;
    } else {
      out.push_back(std::move(partial_));
      partial_.clear();
    }
    bytes.remove_prefix(lf + 1);
  }
}

void IncomingLines::reset() {
  partial_.clear();
  cutting_ = false;
}
