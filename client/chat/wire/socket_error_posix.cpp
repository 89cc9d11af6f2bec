#include <cerrno>

#include "socket_error.h"

int lastSocketError() { return errno; }
