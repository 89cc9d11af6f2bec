// The chat client's splitting of the server's bytes into lines (IncomingLines). Input: one byte
// of settings (bits 0-4: the line limit, 0 to 31 bytes, so that short inputs meet it; the rest
// picks where reads are cut), then the stream.
//
// However the reads are cut, the lines are the stream's lines in order, one per line feed: a
// line within the limit whole; a longer one its first bytes, at most the limit and at most
// three fewer, never ending inside a character, then the cut mark.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_reads.h"
#include "wire/incoming_lines.h"

namespace {

FUZZ_NO_COVERAGE bool isContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What a line of the stream must come out as.
FUZZ_NO_COVERAGE bool matches(std::string_view original, const std::string& got, size_t limit) {
  if (original.size() <= limit) return got == original;
  if (!got.ends_with(kCutMark)) return false;
  const std::string_view kept = std::string_view(got).substr(0, got.size() - kCutMark.size());
  if (kept.size() > limit || kept.size() + 3 < limit) return false;
  if (original.substr(0, kept.size()) != kept) return false;
  // Cut before a character's start, unless three continuation bytes were already passed or
  // there is nothing left to pass.
  return !isContinuation(original[kept.size()]) || kept.size() + 3 == limit || kept.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  const size_t limit = settings & 0x1F;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  IncomingLines lines(limit);
  std::vector<std::string> out;
  feedInReads(stream, settings, 40, [&](std::string_view read) { lines.feed(read, out); });

  size_t index = 0;
  for (size_t begin = 0;;) {
    const size_t end = stream.find('\n', begin);
    if (end == std::string_view::npos) break;
    FUZZ_CHECK(index < out.size());
    FUZZ_CHECK(matches(stream.substr(begin, end - begin), out[index], limit));
    ++index;
    begin = end + 1;
  }
  // A line without its line feed yet may have been cut and given already, never more.
  FUZZ_CHECK(out.size() == index || out.size() == index + 1);
  if (out.size() == index + 1) FUZZ_CHECK(out.back().ends_with(kCutMark));
  return 0;
}
