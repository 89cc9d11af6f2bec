#include "line_format.h"

#include <charconv>
#include <cstring>

namespace {

void appendNumber(std::string& out, uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// Reads a decimal number up to `stop`, advancing `text` past the stop character.
bool takeNumber(std::string_view& text, char stop, uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return false;
  size_t used = static_cast<size_t>(end - text.data());
  if (used >= text.size() || text[used] != stop) return false;
  text.remove_prefix(used + 1);
  return true;
}

}  // namespace

void appendBenchLine(std::string& out, const BenchLine& line, size_t targetBytes) {
  size_t start = out.size();
  out.push_back(kPayloadMarker);
  out.push_back(line.probe ? 'P' : 'L');
  appendNumber(out, line.sender);
  out.push_back(':');
  appendNumber(out, line.seq);
  out.push_back(':');
  appendNumber(out, line.stampNs);
  out.push_back(':');
  // Padding ends in a letter: trailing white space would be trimmed by the relay.
  while (out.size() - start + 1 < targetBytes) out.push_back('x');
  out.push_back('\n');
}

size_t findPayload(std::string_view received, size_t from) {
  while (from < received.size()) {
    const void* hit = std::memchr(received.data() + from, kPayloadMarker, received.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    size_t at = static_cast<size_t>(static_cast<const char*>(hit) - received.data());
    if (at + 1 < received.size() && (received[at + 1] == 'L' || received[at + 1] == 'P')) {
      return at;
    }
    from = at + 1;
  }
  return std::string_view::npos;
}

bool parsePayload(std::string_view payload, BenchLine& line) {
  if (payload.size() < 2 || payload[0] != kPayloadMarker) return false;
  line.probe = payload[1] == 'P';
  std::string_view text = payload.substr(2);
  uint64_t sender = 0;
  if (!takeNumber(text, ':', sender) || !takeNumber(text, ':', line.seq) ||
      !takeNumber(text, ':', line.stampNs)) {
    return false;
  }
  line.sender = static_cast<uint32_t>(sender);
  return true;
}

bool parseBenchLine(std::string_view received, BenchLine& line) {
  size_t at = findPayload(received, 0);
  return at != std::string_view::npos && parsePayload(received.substr(at), line);
}
