// Interactive mode's loop: the terminal and the socket, carrying out what ChatSession asks.
#pragma once

#include <string>

#include "screen/terminal.h"
#include "session.h"
#include "status.h"
#include "update_client.h"
#include "wire/chat_connection.h"

struct SessionEnd {
  int exitCode = 1;
  // A checked download of a newer quorv-chat, for quorv-updater: the caller hands it over (and
  // deletes it if it can't). Empty when the person left otherwise.
  std::string handOverFile;
};

// Runs the chat on `terminal` (already entered) over `connection` (just connected) until the
// user leaves (/quit, Ctrl-D on an empty line, Ctrl-C: 0), the terminal goes away (1) or a
// checked update is ready to hand over (0). Incoming lines are printed above the input row, one
// redraw of that row per burst; a lost connection is made again with back-off (discovery and
// name lookups never hold up the keys), the line being typed kept. The self-update's check and
// download run on threads of their own (`update`: where from; `updateReady` says why there is
// no update when it failed); leaving gives them up, and a download given up leaves no file. The
// connection is closed and the terminal restored when it returns.
SessionEnd runChatSession(Terminal& terminal, ChatConnection connection,
                          const SessionSettings& settings, const UpdateSettings& update,
                          const Status& updateReady);
