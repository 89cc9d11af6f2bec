// The chat's TCP connection to the server: chat_connection.cpp (looking the name up and trying
// its addresses, the same on both builds) over chat_connection_posix.cpp and
// chat_connection_win.cpp (the sockets).
//
// The client does not share the server's socket layer: it needs what the server never does
// (name lookup, non-blocking sockets for one event loop, a Waitable for Terminal::wait).
// Sockets are created non-inheritable; a peer that went away is a failed send, never a signal.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "deadline.h"
#include "source_binding.h"
#include "status.h"
#include "waitable.h"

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

// One address that a name stands for, as the sockets API takes it.
struct ResolvedAddress {
  std::string numeric;  // IPv4 dotted, IPv6 without brackets
  int family = 0;
  std::array<unsigned char, 128> bytes{};  // a sockaddr_in or sockaddr_in6
  size_t length = 0;
};

// Looks `host` up (a name, an IPv4 literal or an IPv6 literal without brackets) for TCP `port`:
// its addresses in the resolver's order. No time bound of its own: ConnectAttempt bounds it.
Status resolveHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out);

// What a connect did with the source port that it was asked to come from (the server's name for
// the connection follows the port).
struct SourceReport {
  uint16_t port = 0;                            // the port asked for; 0: none was
  SourceProblem problem = SourceProblem::none;  // none: the connection comes from it
  std::string error;                            // the system's text for the problem

  // The connection comes from another port than the one asked for.
  bool fellBack() const { return port != 0 && problem != SourceProblem::none; }
};

struct sockaddr;
// Appends an address of the resolver's answer (`address`, `length` bytes) to `out`; one that is
// neither IPv4 nor IPv6 is passed over. For the platform files' resolveHost.
void appendResolved(std::vector<ResolvedAddress>& out, const sockaddr* address, size_t length);

// One TCP connection to the chat server. Move-only; the destructor closes it.
class ChatConnection {
 public:
  ChatConnection() = default;
  ChatConnection(const ChatConnection&) = delete;
  ChatConnection& operator=(const ChatConnection&) = delete;
  ChatConnection(ChatConnection&& other) noexcept = default;
  ChatConnection& operator=(ChatConnection&& other) noexcept = default;
  ~ChatConnection() = default;

  // Looks `host` up and tries its addresses in turn until one connects, until `timeout` has
  // passed since the call (a lookup that takes longer is not cut short here: ConnectAttempt
  // bounds it). On success the socket is open and
  // non-blocking, and `address()` is the address it reached. The failure says why ("cannot look
  // the name up: Name or service not known", "Connection refused", or for a name
  // "10.0.0.5: timed out"); the caller names the host and port.
  //
  // With a `sourcePort`, each address is tried from that port of every local address first
  // (source_binding.h); when the port can't be had (taken, refused by the system, or still
  // connected to that server), from a port the system picks, as without one: source() says so.
  Status connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                 uint16_t sourcePort = 0);
  bool isOpen() const { return socket_ != nullptr; }
  // The numeric address connected to (IPv4 dotted, IPv6 without brackets).
  const std::string& address() const { return address_; }
  // What the last connect did with its source port.
  const SourceReport& source() const { return source_; }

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
  void close() { socket_.reset(); }  // idempotent
  // Closes with a reset, so that nothing holds the source in TIME_WAIT and the next connect
  // from it may follow at once (source_binding.h): for a caller that knows the server has read
  // all it sent. Idempotent.
  void closeWithReset();

 private:
  // `address` from `sourcePort` (0: none), falling back as connect() tells; sets source_.
  Status connectFrom(const ResolvedAddress& address, Deadline deadline, uint16_t sourcePort);
  // One connect to `address` from `sourcePort` (0: a port the system picks), waited for until
  // `deadline`; on success the connection is open. A failure that the source is to blame for
  // sets `problem`, and its text is the system's alone.
  Status connectTo(const ResolvedAddress& address, Deadline deadline, uint16_t sourcePort,
                   SourceProblem& problem);

  struct Socket;  // the platform's socket (and, on Windows, its event)
  struct SocketDeleter {
    void operator()(Socket* socket) const;  // closes it
  };
  std::unique_ptr<Socket, SocketDeleter> socket_;
  std::string address_;
  SourceReport source_;
};
