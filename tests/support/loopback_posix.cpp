#include <sys/socket.h>

#include "loopback.h"

long sendSome(SocketHandle socket, std::string_view bytes) {
  // MSG_NOSIGNAL: a peer that went away fails the send instead of ending the test with SIGPIPE.
  return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

long receiveSome(SocketHandle socket, char* buffer, size_t capacity) {
  return ::recv(socket, buffer, capacity, 0);
}
