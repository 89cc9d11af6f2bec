#include <sys/socket.h>

#include <cerrno>

#include "socket_address.h"
#include "source_binding.h"
#include "system_error.h"

SourceProblem bindProblem(unsigned long code) {
  switch (code) {
    case EADDRINUSE:
      return SourceProblem::taken;
    case EACCES:
      return SourceProblem::refused;
    default:
      return SourceProblem::other;
  }
}

SourceProblem connectProblem(unsigned long code) {
  // A bound socket whose four-tuple is in use, or in TIME_WAIT without timestamps, gets
  // EADDRNOTAVAIL from connect(); EADDRINUSE is the same news from older kernels.
  return code == EADDRNOTAVAIL || code == EADDRINUSE ? SourceProblem::stillInUse
                                                     : SourceProblem::none;
}

SourceProblem bindSource(SocketHandle socket, int family, const IpAddress& ip, uint16_t port,
                         std::string& error) {
  const int on = 1;
  if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    error = "SO_REUSEADDR: " + systemErrorText(lastSocketError());
    return SourceProblem::other;
  }
  sockaddr_storage sa;
  const int length = sockaddrFor(family, ip, port, sa);
  if (length == 0) {
    error = "not an address of this socket's family";
    return SourceProblem::other;
  }
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&sa), static_cast<socklen_t>(length)) != 0) {
    const unsigned long code = lastSocketError();
    error = systemErrorText(code);
    return bindProblem(code);
  }
  return SourceProblem::none;
}

void closeWithReset(SocketHandle socket) {
  const linger abortive{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  closeSocket(socket);
}
