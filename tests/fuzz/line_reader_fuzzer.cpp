// The line reader fed a stream that arrives in pieces cut where the fuzzer chooses. However the
// bytes arrive, it must return exactly the stream's lines, each whole, in order; fail with "line
// too long" on the very read that takes a line past the limit; and otherwise end with the
// stream's own failure once every byte has been read. Those properties fix the result, so it
// cannot depend on where the stream was cut.
//
// Input encoding, which puts lines past the 64 KiB limit a few bytes away:
//   0xFF b n1 n0   the byte b, (n1 * 256 + n0 + 1) times; a line feed at most kMaxLineFeedRun
//                  times, as a flood of empty lines tests nothing that a few don't and would
//                  cost most of the run time
//   0xFE           a cut: the bytes before and after it arrive in different reads
//   any other      that byte
// The stream stops growing at kStreamCap bytes, so every run stays fast.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "line_reader.h"
#include "net.h"

namespace {

// Room for a line at the limit followed by one too long, and then some: enough for every case,
// and small enough for thousands of runs a second.
constexpr size_t kStreamCap = 2 * (kMaxLineBytes + 1) + 4096;
constexpr std::string_view kStreamEnd = "EOF";
constexpr size_t kMaxLineFeedRun = 64;

struct Stream {
  std::string bytes;
  std::vector<size_t> cuts;  // ascending offsets into `bytes` where a new piece begins
};

// Fills `s` anew; reusing one Stream's memory keeps large allocations out of every run.
FUZZ_NO_COVERAGE void decode(const uint8_t* data, size_t size, Stream& s) {
  s.bytes.clear();
  s.cuts.clear();
  for (size_t i = 0; i < size && s.bytes.size() < kStreamCap; ++i) {
    if (data[i] == 0xFE) {
      s.cuts.push_back(s.bytes.size());
    } else if (data[i] == 0xFF && i + 3 < size) {
      size_t count = (size_t{data[i + 2]} << 8 | data[i + 3]) + 1;
      if (data[i + 1] == '\n') count = std::min(count, kMaxLineFeedRun);
      s.bytes.append(std::min(count, kStreamCap - s.bytes.size()), static_cast<char>(data[i + 1]));
      i += 3;
    } else {
      s.bytes.push_back(static_cast<char>(data[i]));
    }
  }
}

// Hands out the stream piece by piece, no read crossing a cut or exceeding the capacity asked
// for, then fails with kStreamEnd.
struct PiecewiseFill {
  const Stream& stream;
  size_t delivered = 0;  // bytes handed out so far
  size_t lastRead = 0;   // bytes handed out by the latest successful read
  size_t nextCut = 0;
  bool failed = false;

  FUZZ_NO_COVERAGE ReadResult operator()(char* out, size_t capacity) {
    FUZZ_CHECK(!failed);  // nothing reads on after the stream has failed
    FUZZ_CHECK(capacity > 0);
    if (delivered == stream.bytes.size()) {
      failed = true;
      return {0, Status::failure(FailureKind::endOfStream, std::string(kStreamEnd))};
    }
    while (nextCut < stream.cuts.size() && stream.cuts[nextCut] <= delivered) ++nextCut;
    const size_t pieceEnd =
        nextCut < stream.cuts.size() ? stream.cuts[nextCut] : stream.bytes.size();
    const size_t n = std::min(capacity, pieceEnd - delivered);
    std::memcpy(out, stream.bytes.data() + delivered, n);
    delivered += n;
    lastRead = n;
    return {n, Status::success()};
  }
};

// The reader under test, out of line so that it keeps its coverage instrumentation.
__attribute__((noinline)) Status nextLine(LineReader& reader, std::string& line,
                                          PiecewiseFill& fill) {
  return readLine(reader, line, fill);
}

FUZZ_NO_COVERAGE void check(const Stream& stream) {
  const std::string_view bytes = stream.bytes;
  static std::string line;
  PiecewiseFill fill{stream};
  LineReader reader;
  size_t consumed = 0;  // the stream's bytes returned as lines so far
  Status status;
  while ((status = nextLine(reader, line, fill)).ok()) {
    // Each line is the stream's next bytes up to and including the next line feed.
    FUZZ_CHECK(line.size() <= kMaxLineBytes + 1);
    FUZZ_CHECK(!line.empty() && line.find('\n') == line.size() - 1);
    FUZZ_CHECK(bytes.substr(consumed, line.size()) == line);
    consumed += line.size();
  }

  // What follows the last line returned: the next line's bytes before its line feed, if any.
  const std::string_view rest = bytes.substr(consumed);
  const size_t lineFeed = rest.find('\n');
  const size_t unfinished = std::min(lineFeed, rest.size());
  if (unfinished > kMaxLineBytes) {
    FUZZ_CHECK(status.is(FailureKind::lineTooLong));
    // The failing read is the one that brought the line's first byte beyond the limit.
    const size_t firstTooMany = consumed + kMaxLineBytes;
    FUZZ_CHECK(fill.delivered - fill.lastRead <= firstTooMany && firstTooMany < fill.delivered);
  } else {
    // No complete line is left unread, and the stream's own failure comes through unchanged.
    FUZZ_CHECK(lineFeed == std::string_view::npos);
    FUZZ_CHECK(fill.failed && status.is(FailureKind::endOfStream) && status.error == kStreamEnd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Stream stream;
  decode(data, size, stream);
  check(stream);
  return 0;
}
