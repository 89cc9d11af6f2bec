// Interactive mode's loop: the terminal and the socket, carrying out what ChatSession asks.
#pragma once

#include "screen/terminal.h"
#include "session.h"
#include "wire/chat_connection.h"

// Runs the chat on `terminal` (already entered) over `connection` (just connected) until the
// user leaves (/quit, Ctrl-D on an empty line, Ctrl-C: 0) or the terminal goes away (1).
// Incoming lines are printed above the input row, one redraw of that row per burst; a lost
// connection is made again with back-off (discovery and name lookups never hold up the keys),
// the line being typed kept. Returns the exit status; the terminal is left restored.
int runChatSession(Terminal& terminal, ChatConnection connection, const SessionSettings& settings);
