// The web load generator's room (web_room.cpp, the one file of the bench on Asio and Beast):
// browser-like WebSocket sessions of quorv-web and raw TCP clients of the chat server.
#pragma once

#include <string>

#include "webload_options.h"

// Runs `options`' plan: the traffic run, or with `idle` the memory of idle sessions. Appends
// the figures to `result` (" key=value" each); returns 0, 1 when lines were lost, damaged or
// out of order, 2 when the room could not be filled, 3 when lines were still missing at the
// time-out.
int runWebLoad(const WebLoadOptions& options, std::string& result);
