// The server's one window on the platform's sockets: POSIX in net_posix.cpp, Winsock in
// net_win.cpp. Everything above this interface is shared by both builds.
//
// Sockets are blocking. Every socket is created non-inheritable, so programs started later
// never hold the server's ports or connections.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "address_text.h"
#include "deadline.h"
#include "socket.h"  // SocketHandle, closeSocket
#include "status.h"

// Prepares the process for networking (Winsock start-up; on POSIX the soft descriptor limit
// raised to the hard one, and SIGPIPE ignored, so that a peer that went away is a failed write
// and not the end of the process). Call once, first. A failure means no socket can work: the
// server ends with kExitNetworkUnavailable.
Status netStartup();

// --- TCP -------------------------------------------------------------------------------------

// A TCP listener on `port` of every local address: one IPv6 socket that also serves IPv4,
// or an IPv4 socket on 0.0.0.0 when the host has no IPv6. FailureKind::portTaken when another
// socket holds the port.
Status openListener(uint16_t port, SocketHandle& listener);

struct AcceptResult {
  SocketHandle socket = kInvalidSocket;
  std::string remoteAddr;  // "host:port", see address_text.h
  Status status;  // FailureKind::resourcesExhausted when out of descriptors, buffers or memory
};

AcceptResult acceptConnection(SocketHandle listener);

// No-delay, and keep-alive: first probe after `keepAliveIdle`, then every `keepAliveInterval`,
// `keepAliveProbes` unanswered probes end the connection (where the system lets that be set).
// Options the system refuses are left at its defaults.
void configureConnection(SocketHandle socket, std::chrono::seconds keepAliveIdle,
                         std::chrono::seconds keepAliveInterval, int keepAliveProbes);

struct ReadResult {
  size_t bytes = 0;  // > 0 when status is ok
  Status status;     // FailureKind::endOfStream ("EOF") for an orderly end of the stream
};

// Blocks until some bytes arrive, the stream ends, or it fails.
ReadResult readSome(SocketHandle socket, char* buffer, size_t capacity);

// Writes all of `data` or fails. Whatever the socket takes at once goes out even when `deadline`
// has passed; a write that has not finished by `deadline` fails as FailureKind::timedOut
// ("write timed out") and may have sent part of `data`, so the caller must shut the connection
// down. On Windows, a send that does not end within a second of its cancel has the connection
// shut down here already (see net_win.cpp), so that the write ends in bounded time.
Status writeAll(SocketHandle socket, std::string_view data, Deadline deadline);

// Ends both directions of the connection and wakes a thread blocked reading it, without
// releasing the socket: only the connection's owner closes it, once.
void shutdownConnection(SocketHandle socket);

// --- UDP -------------------------------------------------------------------------------------

// A UDP socket bound to `port` of every local address, IPv4 and IPv6 alike (IPv4 only when the
// host has no IPv6). On Windows, a reply that meets a closed port does not fail later receives.
Status openUdp(uint16_t port, SocketHandle& socket);

struct DatagramResult {
  size_t bytes = 0;  // the datagram's length, at most the buffer's capacity
  IpAddress from;    // the sender's IP address (IPv4 senders of a dual-stack socket: mapped)
  uint16_t fromPort = 0;
  Status status;
  // On failure: whether it concerned one datagram alone (one too long for the buffer on
  // Windows, an error that came back for an earlier reply, a signal), so that the next receive
  // may follow at once. Any other failure (out of buffers, a broken socket) would repeat.
  bool aboutOneDatagram = false;
};

// Waits for one datagram. Of a longer one, Linux keeps `capacity` bytes and drops the rest;
// Windows fails the receive (aboutOneDatagram) and drops the whole datagram.
DatagramResult receiveDatagram(SocketHandle socket, char* buffer, size_t capacity);

// Sends `payload` as one datagram to `to` at `port`, without zone.
Status sendDatagram(SocketHandle socket, const IpAddress& to, uint16_t port,
                    std::string_view payload);
