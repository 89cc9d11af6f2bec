// The far end for the socket layer's tests, which chat_connection.h has no listener for: a TCP
// listener on 127.0.0.1 and the one connection it accepts, with blocking calls bounded in time.
// loopback_peer_posix.cpp and loopback_peer_win.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"
#include "wire/waitable.h"

class LoopbackPeer {
 public:
  LoopbackPeer() = default;
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;
  ~LoopbackPeer();

  Status listen();  // on a port the system picks: port()
  uint16_t port() const { return port_; }
  Status accept(std::chrono::milliseconds timeout);

  Status send(std::string_view bytes);
  // Appends what arrives to `bytes` until it holds `count` bytes; endOfStream when the stream
  // ends first.
  Status receive(std::string& bytes, size_t count, std::chrono::milliseconds timeout);
  void closeConnection();

 private:
  intptr_t listener_ = -1;
  intptr_t connection_ = -1;
  uint16_t port_ = 0;
};

// The system's error code for a refused connection (ECONNREFUSED, WSAECONNREFUSED).
int connectionRefusedError();

// Whether `waitable` is signalled (Windows) or readable (POSIX) within `timeout`.
bool signalled(Waitable waitable, std::chrono::milliseconds timeout);
