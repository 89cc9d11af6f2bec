// Winsock's headers must come in this order.
#include <winsock2.h>

#include <ws2tcpip.h>

#include "socket_address.h"
#include "source_binding.h"
#include "system_error.h"

SourceProblem bindProblem(unsigned long code) {
  switch (code) {
    case WSAEADDRINUSE:
      return SourceProblem::taken;
    // A port in a range that Windows keeps for itself (netsh int ipv4 show excludedportrange
    // protocol=tcp: Hyper-V, WSL and others reserve such ranges), or one that a socket holds
    // with SO_EXCLUSIVEADDRUSE (the page on SO_REUSEADDR in source_binding.h).
    case WSAEACCES:
      return SourceProblem::refused;
    default:
      return SourceProblem::other;
  }
}

SourceProblem connectProblem(unsigned long code) {
  // A bind to every local address leaves the check of the address it commits to until the
  // connect, which then fails with WSAEADDRINUSE (WSAEADDRINUSE in
  // https://learn.microsoft.com/en-us/windows/win32/winsock/windows-sockets-error-codes-2): so
  // it does while a connection from the same port to the same server lingers in TIME_WAIT, as
  // reported in https://github.com/curl/curl/issues/8112.
  return code == WSAEADDRINUSE ? SourceProblem::stillInUse : SourceProblem::none;
}

SourceProblem bindSource(SocketHandle socket, int family, const IpAddress& ip, uint16_t port,
                         std::string& error) {
  // No SO_REUSEADDR, and no SO_EXCLUSIVEADDRUSE either: a plain bind fails on a port that a live
  // socket holds, and does not keep our own port from us while an old connection of ours lingers.
  sockaddr_storage sa;
  const int length = sockaddrFor(family, ip, port, sa);
  if (length == 0) {
    error = "not an address of this socket's family";
    return SourceProblem::other;
  }
  if (bind(socket, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
    const unsigned long code = lastSocketError();
    error = systemErrorText(code);
    return bindProblem(code);
  }
  return SourceProblem::none;
}

void closeWithReset(SocketHandle socket) {
  const LINGER abortive{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
             sizeof abortive);
  closeSocket(socket);
}
