#include <winsock2.h>

#include "network_startup.h"
#include "socket_error.h"

Status startNetworking() {
  WSADATA data;
  if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    return Status::failure("WSAStartup: " + socketErrorText(rc));
  }
  return Status::success();
}
