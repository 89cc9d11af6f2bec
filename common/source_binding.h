// Connecting from a source of the caller's choosing: a local address and port that the server
// then sees every time, so that its names, made from the remote address, stay the same.
// source_binding.cpp (the probe) over source_binding_posix.cpp and source_binding_win.cpp.
//
// TIME_WAIT is what a fixed source meets: the side that closes a connection first keeps its
// address, port and peer for a while (60 s on Linux, minutes on Windows), and a new connection
// from the same source to the same server meets it.
//   Linux: a plain bind then fails (EADDRINUSE). With SO_REUSEADDR on both the old socket and
//     the new one, bind succeeds and so does the connect to the same server, when the old
//     connection carried TCP timestamps (the kernel then tells the new one from the old); when
//     it did not (a peer that does not use them), the connect fails (EADDRNOTAVAIL). Linux's
//     SO_REUSEADDR never lets a socket share a port with a listener, nor with a socket that did
//     not set it.
//   Windows: a plain bind succeeds over TIME_WAIT, but the connect to the same server fails
//     (WSAEADDRINUSE) until it ends, as reported in https://github.com/curl/curl/issues/8112
//     (Wine, whose sockets are Linux's, connects at once). SO_REUSEADDR is not used: on Windows
//     it lets a socket bind to a port that a live socket holds, taking its traffic
//     (https://learn.microsoft.com/en-us/windows/win32/winsock/using-so-reuseaddr-and-so-exclusiveaddruse).
// So a caller that closes first ends its connection with a reset (closeWithReset), which leaves
// nothing in TIME_WAIT, wherever it can do without an orderly end (Wine 8 closes in order all
// the same); and a source that can't be had is no failure but a problem, for the caller to
// connect without it and say why.
#pragma once

#include <cstdint>
#include <string>

#include "address_text.h"
#include "socket.h"

// Why a chosen source could not be had.
enum class SourceProblem {
  none,
  taken,       // a live socket on this host holds the port
  refused,     // the system refuses the port (Windows: a range it keeps for itself, or a socket
               // that holds the port exclusively; Linux: a privileged port)
  stillInUse,  // the bind worked, but a connection from there to the same server is open or has
               // just been closed (TIME_WAIT)
  other,       // any other failure of the bind (its text says which)
};

// The problem that a failed bind's error code (errno, or a Winsock code) means.
SourceProblem bindProblem(unsigned long code);
// The problem that a failed connect's error code means when the socket was bound to a chosen
// source; none when the failure has nothing to do with the source (refused, unreachable, ...).
SourceProblem connectProblem(unsigned long code);

// Binds `socket` (TCP, of `family`, neither bound nor connected) to `ip` (length 0: every local
// address) and `port`, for a connect from there. POSIX: with SO_REUSEADDR (see above); Windows:
// a plain bind. On failure, the problem and the system's text in `error`.
SourceProblem bindSource(SocketHandle socket, int family, const IpAddress& ip, uint16_t port,
                         std::string& error);

// Whether a TCP connection could come from `port` of every local address now: a socket of each
// IP version the host has binds to it (bindSource). A choice of port made once and kept is
// checked with it first.
bool sourcePortFree(uint16_t port);

// Closes a connected socket with a reset (SO_LINGER with a time of 0): nothing of it is kept in
// TIME_WAIT, so the same source can connect to the same server at once. Whatever the socket has
// not yet delivered is lost: only for a caller that knows the peer took all it sent.
void closeWithReset(SocketHandle socket);
