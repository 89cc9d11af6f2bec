// The UDP socket that discovery asks from and hears the answers on: discovery_socket_posix.cpp
// and discovery_socket_win.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "status.h"
#include "waitable.h"

struct ReceivedDatagram {
  std::string payload;
  std::string from;  // the sender's IPv4 address, dotted
};

// What discovery sends and listens through: the DiscoverySocket, or a test's stand-in.
class DatagramChannel {
 public:
  virtual ~DatagramChannel() = default;
  // One datagram to `ipv4` (dotted text) at `port`; may be a broadcast address.
  virtual Status sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) = 0;
  // The next queued datagram, without waiting: true and `out` filled, or false when none is
  // queued (or a receive failed: a failed receive is never an answer).
  virtual bool receive(ReceivedDatagram& out) = 0;
  // Ready when receive() may give a datagram (see ChatConnection::waitable()).
  virtual Waitable waitable() const = 0;
  // Waits up to `timeout` for a datagram to be queued.
  virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;
};

class DiscoverySocket final : public DatagramChannel {
 public:
  DiscoverySocket() = default;
  DiscoverySocket(const DiscoverySocket&) = delete;
  DiscoverySocket& operator=(const DiscoverySocket&) = delete;
  ~DiscoverySocket() override = default;

  // Binds 0.0.0.0:`port` (IPv4 only; no address reuse, so that a second client meets the port
  // taken instead of sharing it), SO_BROADCAST on, non-blocking. `portTaken` is set when the
  // bind failed because something else holds the port. On Windows, an ICMP "port unreachable"
  // for a request (no server on 127.0.0.1) must not fail later receives (SIO_UDP_CONNRESET).
  Status open(uint16_t port, bool& portTaken);
  bool isOpen() const { return socket_ != nullptr; }
  void close() { socket_.reset(); }  // idempotent

  Status sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) override;
  // Datagrams from IPv6 senders never arrive (the socket is IPv4).
  bool receive(ReceivedDatagram& out) override;
  Waitable waitable() const override;
  bool waitReadable(std::chrono::milliseconds timeout) override;

 private:
  struct Socket;  // the platform's socket (and, on Windows, its event)
  struct SocketDeleter {
    void operator()(Socket* socket) const;  // closes it
  };
  std::unique_ptr<Socket, SocketDeleter> socket_;
};
