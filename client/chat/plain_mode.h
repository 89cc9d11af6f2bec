// Plain mode: standard input to the server, the server to standard output, byte for byte.
#pragma once

#include "chat_net.h"

// Sends what standard input gives as it is, and writes what the server sends to standard
// output as it arrives. At the end of standard input the connection is half-closed and the
// server's lines are written until it closes: 0. A connection lost before that: a message on
// standard error and 1 (no reconnecting). Returns the exit status.
int runPlainMode(ChatConnection& connection);
