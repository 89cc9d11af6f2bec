// Plain mode's standard input from a Windows console: the UTF-16 that ReadConsoleW gives, read
// by read, to the UTF-8 bytes that go to the server. Plain logic, so both builds test it;
// standard_input_win.cpp feeds it.
#pragma once

#include <string>
#include <string_view>

class ConsoleTextDecoder {
 public:
  // Appends the UTF-8 of `units` to `out`. A surrogate pair cut between two reads is joined: a
  // high surrogate at the end waits for the next read; a lone surrogate becomes U+FFFD. Ctrl-Z
  // (U+001A) as the first character of a line ends the input, as the console's own programs
  // have it: the rest of that read is dropped, and ended() is true from then on. A Ctrl-Z
  // elsewhere is a character like any other.
  void feed(std::u16string_view units, std::string& out);
  bool ended() const { return ended_; }

 private:
  char16_t pendingHigh_ = 0;
  bool atLineStart_ = true;
  bool ended_ = false;
};
