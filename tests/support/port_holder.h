// A socket of the test's own on a port that the server wants, so that the server meets the
// port taken. It holds the port until it goes out of scope.
#pragma once

#include <cstdint>
#include <string>

#include "status.h"

class PortHolder {
 public:
  // `type` is SOCK_STREAM (the socket then listens) or SOCK_DGRAM. `host` "::" takes the port
  // for IPv6 and IPv4 together, the way the server's own sockets do; "0.0.0.0" for IPv4 alone.
  PortHolder(int type, const std::string& host, uint16_t port);
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  ~PortHolder();

  // Whether the port is held, or why not.
  const Status& status() const { return status_; }

 private:
  int fd_ = -1;
  Status status_;
};
