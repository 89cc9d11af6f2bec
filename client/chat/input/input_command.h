// What a line that the user submitted asks for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "protocol.h"

enum class InputKind { nothing, send, quit, help, reconnect, update, unknown, tooLong };

struct Input {
  InputKind kind = InputKind::nothing;
  // send: the bytes to send, without line feed ("//x" gives "/x"); unknown: the command as
  // typed, for the message that tells the user.
  std::string text;
};

// Empty or blank (nothing but Unicode white space, as the server trims it: trim.h) -> nothing;
// "/quit", "/help", "/reconnect", "/update" (spaces after them allowed) -> those; any other line
// beginning with one "/" -> unknown; a text to send of over 65,536 bytes -> tooLong. Every line
// given as send is one that the server echoes.
Input parseInput(std::string_view line);

// The lines /help prints, each ending with a line feed.
std::string helpText();
