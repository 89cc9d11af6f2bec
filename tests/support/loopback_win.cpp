#include <winsock2.h>

#include "loopback.h"

long sendSome(SocketHandle socket, std::string_view bytes) {
  return ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
}

long receiveSome(SocketHandle socket, char* buffer, size_t capacity) {
  return ::recv(socket, buffer, static_cast<int>(capacity), 0);
}
