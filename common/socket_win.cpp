// Winsock's headers must come in this order.
#include <winsock2.h>

#include <ws2tcpip.h>

#include "socket.h"
#include "system_error.h"

Status startNetworking() {
  WSADATA data;
  // WSAStartup returns its error rather than setting the thread's last error.
  if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    return systemFailure("WSAStartup", static_cast<unsigned long>(rc));
  }
  return Status::success();
}

void raiseDescriptorLimit() {}

SocketHandle openSocket(int family, int type, int protocol) {
  return WSASocketW(family, type, protocol, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void closeSocket(SocketHandle socket) { closesocket(socket); }

unsigned long lastSocketError() { return static_cast<unsigned long>(WSAGetLastError()); }

bool waitForSocket(SocketHandle socket, SocketWait what, std::chrono::milliseconds timeout) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  const long long ms = timeout.count() > 0 ? timeout.count() : 0;
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  // Winsock ignores the first argument, and its fd_set is a list of sockets, not a bit set, so
  // any socket fits
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-select). A failed
  // connect shows in the "except" set, not as writable.
  const bool read = what == SocketWait::readable;
  return select(0, read ? &ready : nullptr, read ? nullptr : &ready, read ? nullptr : &failed,
                &tv) != 0;
}
