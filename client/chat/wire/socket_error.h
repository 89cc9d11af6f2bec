// The system's text for a socket error, for the client's messages: socket_error_posix.cpp and
// socket_error_win.cpp.
#pragma once

#include <string>

#include "status.h"

// The last socket call's error code on this thread (errno, or WSAGetLastError()).
int lastSocketError();

// The system's text for `code` without a closing period: the client puts it inside sentences of
// its own ("...: Connection refused; check that ..."), the same way on both builds.
std::string socketErrorText(int code);

// "<what>: <text of code>".
Status socketFailure(const std::string& what, int code);
