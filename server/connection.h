// One accepted TCP stream to a client, the key of the client registry.
//
// Its handler owns it: only the handler reads it and only the handler releases the socket,
// once, when it ends. The relay, after a failed write, only shuts it down, which wakes the
// handler's blocked read without freeing a descriptor that the system could hand to the next
// client while the handler still reads it.
#pragma once

#include <atomic>
#include <string>

#include "net.h"

struct Connection {
  SocketHandle socket = kInvalidSocket;
  std::string remoteAddr;
  std::atomic<bool> shutDownByRelay{false};
};
