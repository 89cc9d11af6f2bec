// A UDP socket bound to an address of the test's choosing, for talking to the server's
// discovery responder datagram by datagram. Every wait is bounded by the caller's timeout.
//
//   UdpSocket replies;
//   Status s = replies.bind("127.0.0.1", 9001);
//   std::optional<Datagram> reply = replies.receive(std::chrono::seconds(5));
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

struct Datagram {
  std::string payload;
  std::string fromHost;  // IPv4 or IPv6 text, no brackets
  uint16_t fromPort = 0;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Opens the socket on `host` (an IP literal) and `port` (0: the system picks). An IPv6
  // socket is IPv6-only, so it never hears IPv4 traffic meant for another socket.
  Status bind(const std::string& host, uint16_t port);

  // One datagram holding all of `payload`.
  Status sendTo(const std::string& host, uint16_t port, std::string_view payload);

  // The next datagram, waiting up to `timeout`; nullopt when none came.
  std::optional<Datagram> receive(std::chrono::milliseconds timeout);
  // Everything already queued, without waiting.
  std::vector<Datagram> drain();

 private:
  int fd_ = -1;
};
