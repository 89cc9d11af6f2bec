// The server's byte stream cut into lines, with memory bounded whatever the server sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A received line longer than this is cut here and marked; the rest of it, up to its line
// feed, is dropped.
inline constexpr size_t kMaxIncomingLine = 1024 * 1024;
inline constexpr std::string_view kCutMark = " [… line cut: longer than 1 MiB]";

class IncomingLines {
 public:
  explicit IncomingLines(size_t limit = kMaxIncomingLine) : limit_(limit) {}
  // Appends each line completed by `bytes` to `out`, without its line feed (a cut line ends
  // with kCutMark). An unfinished line waits for the next feed.
  void feed(std::string_view bytes, std::vector<std::string>& out);
  // Forgets an unfinished line (a new connection starts afresh).
  void reset();

 private:
  size_t limit_;
  std::string partial_;
  bool cutting_ = false;  // the line being received was cut: drop bytes up to its line feed
};
