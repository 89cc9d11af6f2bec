// Interactive mode: one loop over the terminal and the connection.
#pragma once

#include <chrono>
#include <string>

#include "chat_net.h"
#include "terminal.h"

struct SessionSettings {
  std::string server;       // what the user gave, or the address discovery found
  bool discovered = false;  // found by discovery: found again by discovery on reconnecting
  std::chrono::milliseconds discoveryWait{2000};
  bool colour = true;
};

// Runs the chat on `terminal` (already entered) over `connection` (just connected) until the
// user leaves (/quit, Ctrl-D on an empty line, Ctrl-C: 0) or the terminal goes away (1).
// Incoming lines are printed above the input row, one redraw of that row per burst; a lost
// connection is reconnected with back-off, the line being typed kept. Returns the exit status;
// the terminal is left restored.
int runChatSession(Terminal& terminal, ChatConnection connection, const SessionSettings& settings);
