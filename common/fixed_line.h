// One console line put together without allocating, so that it can report memory running out:
// the pieces appended one after another, cut short at the buffer's size, ended by a line feed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

class FixedLine {
 public:
  void append(std::string_view text) noexcept {
    // One byte stays free for the line feed.
    const size_t n = std::min(text.size(), sizeof line_ - 1 - used_);
    std::memcpy(line_ + used_, text.data(), n);
    used_ += n;
  }

  // The line with its line feed.
  std::string_view finish() noexcept {
    line_[used_] = '\n';
    return std::string_view(line_, used_ + 1);
  }

 private:
  char line_[512];
  size_t used_ = 0;
};
