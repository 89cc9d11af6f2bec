// Sockets as every program makes them: the handle type, Winsock's start-up, a socket that
// started programs never inherit, the last socket error, and a bounded wait on one socket.
// socket_posix.cpp and socket_win.cpp; each program's own socket layer builds on these.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "status.h"

#ifdef _WIN32
using SocketHandle = uintptr_t;  // Winsock's SOCKET
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
#endif

// Windows: WSAStartup for Winsock 2.2, once, before any socket. POSIX: nothing to do.
Status startNetworking();

// POSIX: the soft limit on open descriptors raised to the hard one, for a program that holds a
// descriptor per client. Windows: nothing to do.
void raiseDescriptorLimit();

// socket(), never inherited by programs started later (SOCK_CLOEXEC; WSA_FLAG_NO_HANDLE_INHERIT).
// On Windows it is overlapped as well, so that a send can wait with a time limit and another
// thread can cancel a blocking receive (CancelIoEx). kInvalidSocket on failure, with
// lastSocketError() set.
SocketHandle openSocket(int family, int type, int protocol = 0);

void closeSocket(SocketHandle socket);

// The calling thread's last socket error: errno on POSIX, WSAGetLastError() on Windows.
unsigned long lastSocketError();

// systemFailure(what, lastSocketError()).
Status lastSocketFailure(std::string_view what);

enum class SocketWait { readable, writable };

// Waits up to `timeout` until `socket` is readable (data, the end of the stream, or an error) or
// can take more to send. True when it is, or when the wait itself failed, so that the caller's
// next call meets the failure; false when the time ran out.
bool waitForSocket(SocketHandle socket, SocketWait what, std::chrono::milliseconds timeout);
