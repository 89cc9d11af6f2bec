// Real TCP connections over 127.0.0.1 for the tests of the socket layer and the client handler,
// on both builds. The server's side of each connection comes from acceptConnection, as in the
// server; the client's side is a plain blocking socket. loopback_posix.cpp and loopback_win.cpp
// hold the calls that differ.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "line_reader.h"
#include "net.h"

// A listener on 127.0.0.1, at a port the system picks.
Status listenOnLoopback(SocketHandle& listener, uint16_t& port);

// A client connected to 127.0.0.1 `port`.
Status connectToLoopback(uint16_t port, SocketHandle& client);

// Sets both buffer sizes of `socket` (SO_SNDBUF and SO_RCVBUF), so that a peer that stops
// reading fills them with little data.
Status setBufferSizes(SocketHandle socket, int bytes);

// The port that `socket` is bound to.
Status boundPort(SocketHandle socket, uint16_t& port);

// Waits until `socket` has something to read (data, or the end of the stream) or `deadline`
// passes.
bool waitReadable(SocketHandle socket, Deadline deadline);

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
