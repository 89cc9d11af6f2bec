#include "socket.h"

#include "system_error.h"

Status lastSocketFailure(std::string_view what) { return systemFailure(what, lastSocketError()); }
