// What a line that the user submitted asks for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The server reads at most this many bytes before a line's line feed.
inline constexpr size_t kMaxInputBytes = 65536;

enum class InputKind { nothing, send, quit, help, reconnect, unknown, tooLong };

struct Input {
  InputKind kind = InputKind::nothing;
  std::string text;  // send: the bytes to send, without line feed ("//x" gives "/x")
};

Input parseInput(std::string_view line);  // empty -> nothing; over 65,536 bytes -> tooLong

std::string helpText();  // the lines /help prints
