// An IP address and port as the socket calls take them, made from text and turned back into
// text.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "status.h"

struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;  // 0 until set

  int family() const { return storage.ss_family; }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }

  // The address as text (dotted decimal, or IPv6 without brackets) and the port.
  std::string host() const;
  uint16_t port() const;
};

// `host` is an IPv4 or IPv6 literal without brackets ("127.0.0.1", "::1", "fe80::1%lo"). Fails
// with "not an IP address: <host>" for anything else; a name is never looked up.
Status parseEndpoint(const std::string& host, uint16_t port, Endpoint& out);
