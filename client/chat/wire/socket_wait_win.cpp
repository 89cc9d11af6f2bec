#include <winsock2.h>

#include <algorithm>

#include "socket_wait.h"

// select() leaves WSAEventSelect's event and its record alone, so a thread waiting here never
// takes the news that the event's waiter is owed.
bool waitSocket(intptr_t socket, SocketEvent event, std::chrono::milliseconds timeout) {
  const auto s = static_cast<SOCKET>(socket);
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const long long ms = std::max<long long>(0, timeout.count());
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  const bool write = event == SocketEvent::writable;
  // Winsock ignores the first argument, and its fd_set is a list of sockets, not a bit set
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-select).
  const int n =
      select(0, write ? nullptr : &ready, write ? &ready : nullptr, write ? &failed : nullptr, &tv);
  return n != 0;
}
