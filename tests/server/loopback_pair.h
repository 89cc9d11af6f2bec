// A connection over 127.0.0.1 as the server holds one, for the tests of the socket layer and the
// client handler on both builds: the server's side comes from acceptConnection, as in the
// server; the client's side is tests/support/loopback.h's plain blocking socket.
#pragma once

#include <string>

#include "line_reader.h"
#include "loopback.h"
#include "net.h"

// One accepted connection and its client; closes what it still holds.
struct LoopbackPair {
  SocketHandle server = kInvalidSocket;  // as acceptConnection gave it
  std::string remoteAddr;                // the client as the server sees it
  SocketHandle client = kInvalidSocket;

  LoopbackPair() = default;
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;
  ~LoopbackPair();
};

// Connects a pair; `bufferBytes` > 0 shrinks the buffers on both sides (setBufferSizes).
Status connectPair(LoopbackPair& pair, int bufferBytes = 0);

// The next line on `socket`, through `reader`, waiting until `deadline` at most: a failure of
// kind FailureKind::timedOut when nothing more came in time.
Status receiveLine(SocketHandle socket, LineReader& reader, std::string& line, Deadline deadline);
