// How interactive mode shows one received line.
//
//   join or leave     "* 🧬δ_6178 joined QUORV server", dim
//   my own message    "me: text", "me" bold
//   someone else's    "🚀Ξ_A484: text", the name in its own color (nameColor)
//   mentioning me     as someone else's, the message in reverse video and the bell; without
//                     color the line begins with ">> " instead
//   anything else     the line as it came
//   "[USERNAME]…" and the empty line after a system line are not shown (visible false): the
//   program announces the name itself, once, when it connects.
//
// Every piece of the server's text goes through safeForTerminal. Without color the text holds
// no escape sequence at all; with color only the SGR sequences above, each line ending with
// all attributes reset.
#pragma once

#include <string>
#include <string_view>

#include "protocol.h"

struct Shown {
  bool visible = true;  // false for lines not shown (the empty line after a system line)
  bool bell = false;    // someone else's message mentions my name
  std::string text;     // what to print (no line end), made safe, styled if `color`
};

Shown present(const ChatLine& line, std::string_view myName, bool color);

// An xterm-256 color index, stable across runs: a hash of the name's bytes picks one of a
// palette of colors that read well on dark and light backgrounds.
int nameColor(std::string_view name);
