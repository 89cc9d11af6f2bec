// Real TCP connections over 127.0.0.1 for the tests of the programs' socket layers, on both
// builds (the Windows one under Wine): a listener at a port the system picks, a connecting
// client, a peer that sends and receives with every wait bounded. Sockets come from
// common/socket.h, as the programs' own do: never inherited and, on Windows, overlapped.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "deadline.h"
#include "socket.h"
#include "status.h"

// A listener on 127.0.0.1, at a port the system picks.
Status listenOnLoopback(SocketHandle& listener, uint16_t& port);

// A client connected to 127.0.0.1 `port` (blocking).
Status connectToLoopback(uint16_t port, SocketHandle& client);

// The next connection on `listener`, waiting `timeout` at most.
Status acceptOnLoopback(SocketHandle listener, std::chrono::milliseconds timeout,
                        SocketHandle& connection);

// Sets both buffer sizes of `socket` (SO_SNDBUF and SO_RCVBUF), so that a peer that stops
// reading fills them with little data.
Status setBufferSizes(SocketHandle socket, int bytes);

// The port that `socket` is bound to; the port of its peer.
Status boundPort(SocketHandle socket, uint16_t& port);
Status peerPort(SocketHandle socket, uint16_t& port);

// Waits until `socket` has something to read (data, or the end of the stream) or `deadline`
// passes.
inline bool waitReadable(SocketHandle socket, Deadline deadline) {
  return waitForSocket(socket, SocketWait::readable, timeLeft(deadline));
}

// Sends all of `bytes` (blocking); a peer that went away is a failure, never a signal.
Status sendAll(SocketHandle socket, std::string_view bytes);

// Appends what arrives to `bytes` until it holds `count` bytes: FailureKind::timedOut when
// `timeout` runs out first, FailureKind::endOfStream when the stream ends first.
Status receiveBytes(SocketHandle socket, std::string& bytes, size_t count,
                    std::chrono::milliseconds timeout);

// The far end for a client's socket layer, which has no listener of its own: a listener on
// 127.0.0.1 and the one connection it accepts. Closes what it holds.
class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  ~LoopbackPeer();

  Status listen();  // at a port the system picks: port()
  uint16_t port() const { return port_; }
  Status accept(std::chrono::milliseconds timeout);

  Status send(std::string_view bytes) { return sendAll(connection_, bytes); }
  Status receive(std::string& bytes, size_t count, std::chrono::milliseconds timeout) {
    return receiveBytes(connection_, bytes, count, timeout);
  }
  void closeConnection();
  // The port that the accepted connection comes from.
  Status remotePort(uint16_t& port) const { return peerPort(connection_, port); }

 private:
  SocketHandle listener_ = kInvalidSocket;
  SocketHandle connection_ = kInvalidSocket;
  uint16_t port_ = 0;
};

// The calls whose types differ between the sockets APIs (loopback_posix.cpp, loopback_win.cpp):
// the bytes sent or received by one call, 0 at the end of the stream, or -1 on failure with
// lastSocketError() set.
long sendSome(SocketHandle socket, std::string_view bytes);
long receiveSome(SocketHandle socket, char* buffer, size_t capacity);
