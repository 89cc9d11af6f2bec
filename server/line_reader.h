// Reads LF-terminated lines from a stream through a buffer of 4096 bytes, holding at most
// kMaxLineBytes of one unfinished line: a client can't make the server hold more by never
// sending a line feed.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "protocol.h"
#include "status.h"

struct LineReader {
  std::array<char, 4096> buffer;
  size_t begin = 0;  // unread bytes are buffer[begin, end)
  size_t end = 0;
};

// Reads the next line, up to and including its LF, into `line` (replacing its content).
// `fill(char* data, size_t capacity)` reads more bytes from the stream and returns a ReadResult
// (see net.h): bytes > 0, or a failed status (FailureKind::endOfStream at an orderly end), which
// readLine passes on. On failure, bytes after the last line feed are dropped; a line that grows
// past kMaxLineBytes fails as FailureKind::lineTooLong ("line too long").
template <typename Fill>
Status readLine(LineReader& reader, std::string& line, Fill&& fill) {
  line.clear();
  for (;;) {
    const char* data = reader.buffer.data();
    const size_t available = reader.end - reader.begin;
    const auto* found = static_cast<const char*>(
        available == 0 ? nullptr : std::memchr(data + reader.begin, '\n', available));
    const size_t take = found ? static_cast<size_t>(found - (data + reader.begin)) + 1 : available;
    // A complete line may hold kMaxLineBytes plus its line feed; an unfinished one no more than
    // kMaxLineBytes.
    if (line.size() + take > kMaxLineBytes + (found ? 1 : 0)) {
      return Status::failure(FailureKind::lineTooLong, "line too long");
    }
    line.append(data + reader.begin, take);
    reader.begin += take;
    if (found) return Status::success();

    reader.begin = reader.end = 0;
    const auto result = fill(reader.buffer.data(), reader.buffer.size());
    if (!result.status.ok()) return result.status;
    reader.end = result.bytes;
  }
}
