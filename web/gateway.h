// The gateway: HTTP on the LAN (the page, /healthz, /downloads/), the checks at its door, and
// the WebSocket at /chat handed to the chat bridge. One I/O thread serves everything.
#pragma once

#include "exit_status.h"
#include "options.h"

// Opens the listeners, prints the banner and the URLs, and serves until asked to stop
// (SIGINT, SIGTERM, Ctrl-C, or on Windows the end of a piped standard input); then closes
// every session. Returns the exit status.
int runGateway(const WebOptions& options);
