// How interactive mode shows one received line.
#pragma once

#include <string>
#include <string_view>

#include "chat_line.h"

struct Shown {
  bool visible = true;  // false for lines not shown (the empty line after a system line)
  bool bell = false;    // someone else's message mentions my name
  std::string text;     // what to print (no line end), made safe, styled if `colour`
};

Shown present(const ChatLine& line, std::string_view myName, bool colour);

int nameColour(std::string_view name);  // an xterm-256 colour index, stable across runs
