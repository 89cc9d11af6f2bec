// The chat client's sockets: chat_net_posix.cpp for Linux, chat_net_win.cpp for Winsock.
// Everything above this interface is shared by both builds.
//
// The client does not share the server's socket layer: it needs what the server never does
// (name lookup, non-blocking sockets for one event loop, broadcast, a Waitable to hand to
// Terminal::wait). Sockets are created non-inheritable; a peer that went away is a failed send,
// never a signal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"
#include "terminal.h"  // Waitable

// Prepares the process for networking (Winsock start-up; SIGPIPE ignored on POSIX). Call once,
// first.
Status chatNetStartup();

// What one non-blocking receive or send achieved.
enum class IoOutcome {
  done,        // `bytes` were received or sent (> 0)
  wouldBlock,  // nothing now: wait (receive: for the Waitable; send: sendWait) and try again
  ended,       // receive: the peer ended the stream in an orderly way
  failed,      // `status` says why (reset, unreachable, ...)
};

struct IoResult {
  IoOutcome outcome = IoOutcome::failed;
  size_t bytes = 0;
  Status status;  // set when `outcome` is failed
};

// One TCP connection to the chat server. Move-only; the destructor closes it.
class ChatConnection {
 public:
  ChatConnection() = default;
  ChatConnection(const ChatConnection&) = delete;
  ChatConnection& operator=(const ChatConnection&) = delete;
  ChatConnection(ChatConnection&& other) noexcept;
  ChatConnection& operator=(ChatConnection&& other) noexcept;
  ~ChatConnection();

  // Looks `host` up (a name, an IPv4 literal or an IPv6 literal without brackets) and tries its
  // addresses in turn until one connects; the whole attempt takes at most `timeout`. On success
  // the socket is open and non-blocking, and `address()` is the address it reached. The failure
  // names the host and why ("no such host", "Connection refused", "timed out after 3 s").
  Status connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);
  bool isOpen() const;
  // The numeric address connected to (IPv4 dotted, IPv6 without brackets).
  const std::string& address() const { return address_; }

  // Ready when receive() has something to say: bytes, the end of the stream or a failure. The
  // caller calls receive() until it gives wouldBlock before it waits on this again (on Windows
  // the event is re-armed by that receive). It also becomes ready when a send that gave
  // wouldBlock can go on; a loop that sees it ready with nothing to receive simply tries the
  // send again.
  Waitable waitable() const;

  // Whatever has arrived, at most `capacity` bytes, without waiting.
  IoResult receive(char* buffer, size_t capacity);
  // As much of `data` as the socket takes now, without waiting.
  IoResult send(std::string_view data);
  // Waits up to `timeout` until the socket can take more (true) or not (false). For a caller
  // that has bytes left over from send(); safe while another thread waits in waitReadable().
  bool sendWait(std::chrono::milliseconds timeout);
  // Waits up to `timeout` until receive() has something to say (true) or not (false). For a
  // thread that does nothing but receive (plain mode); safe beside a sendWait() in another
  // thread.
  bool waitReadable(std::chrono::milliseconds timeout);

  // Half-close: tells the server there is nothing more to send; receiving goes on.
  Status shutdownSend();
  void close();  // idempotent

 private:
#ifdef _WIN32
  uintptr_t socket_ = ~uintptr_t{0};
  void* event_ = nullptr;  // WSAEventSelect's event: FD_READ | FD_WRITE | FD_CLOSE
#else
  int socket_ = -1;
#endif
  std::string address_;
};

struct ReceivedDatagram {
  std::string payload;
  std::string from;  // the sender's IPv4 address, dotted
};

// The UDP socket that discovery asks from and hears the answers on. Move-only.
class DiscoverySocket {
 public:
  DiscoverySocket() = default;
  DiscoverySocket(const DiscoverySocket&) = delete;
  DiscoverySocket& operator=(const DiscoverySocket&) = delete;
  ~DiscoverySocket();

  // Binds 0.0.0.0:`port` (IPv4 only; no address reuse, so that a second client meets the port
  // taken instead of sharing it), SO_BROADCAST on, non-blocking. `portTaken` is set when the
  // bind failed because something else holds the port. On Windows, an ICMP "port unreachable"
  // for a request (no server on 127.0.0.1) must not fail later receives (SIO_UDP_CONNRESET).
  Status open(uint16_t port, bool& portTaken);
  bool isOpen() const;

  // Ready when receive() may give a datagram (see ChatConnection::waitable()).
  Waitable waitable() const;

  // One datagram to `ipv4` (dotted text) at `port`; may be a broadcast address.
  Status sendTo(const std::string& ipv4, uint16_t port, std::string_view payload);
  // The next queued datagram, without waiting: true and `out` filled, or false when none is
  // queued (or a receive failed: a failed receive is never an answer). Datagrams from IPv6
  // senders never arrive (the socket is IPv4).
  bool receive(ReceivedDatagram& out);
  // Waits up to `timeout` for a datagram to be queued.
  bool waitReadable(std::chrono::milliseconds timeout);

  void close();  // idempotent

 private:
#ifdef _WIN32
  uintptr_t socket_ = ~uintptr_t{0};
  void* event_ = nullptr;  // WSAEventSelect's event: FD_READ
#else
  int socket_ = -1;
#endif
};

// The IPv4 broadcast addresses (dotted) of the interfaces that are up and not loopback, in the
// system's order, without repeats: each IPv4 address with the host bits of its prefix set
// (none for a /31 or /32, nor for an interface without broadcast).
Status broadcastAddresses(std::vector<std::string>& out);
