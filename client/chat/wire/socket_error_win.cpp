#include <winsock2.h>

#include "socket_error.h"

int lastSocketError() { return WSAGetLastError(); }
