// Plain mode: standard input to the server, the server to standard output.
#pragma once

#include "wire/chat_connection.h"

// Sends what standard input gives as it is, and writes what the server sends to standard
// output as it arrives: byte for byte into a pipe or a file; on a terminal, with others' control
// characters shown as visible symbols (screen/safe_text.h), so that no escape sequence of
// theirs reaches it. At the end of standard input the connection is half-closed and the
// server's lines are written until it closes: 0. A connection lost before that: a message on
// standard error and 1 (no reconnecting). Returns the exit status.
int runPlainMode(ChatConnection& connection);
