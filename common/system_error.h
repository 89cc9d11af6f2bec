// The system's errors as failures. Every program turns an error code into a Status through
// here, so that the texts read alike on both builds.
//
// The rule for the system's text: it is a clause that our own sentences carry ("cannot start
// x: <text>; check ..."), so it is one line without a closing period. Windows' messages end in
// a period and a line break, POSIX's have neither; both come out alike.
#pragma once

#include <string>
#include <string_view>

#include "status.h"

// POSIX: an errno value (strerror). Windows: a Win32 or Winsock error code (the system's
// message table through FormatMessageW), or "error <code>" for a code without a message.
// UTF-8, shaped by systemTextAsClause.
std::string systemErrorText(unsigned long code);

// The rule above: each run of line breaks folds into a space; trailing white space and one
// closing period go.
std::string systemTextAsClause(std::string_view text);

// "<what>: <system text>", or the system text alone when `what` is empty.
Status systemFailure(std::string_view what, unsigned long code,
                     FailureKind kind = FailureKind::other);

// The calling thread's last error code: errno on POSIX, GetLastError() on Windows. (Sockets
// have their own: lastSocketError() in socket.h.)
unsigned long lastSystemError();

// systemFailure(what, lastSystemError()).
Status lastSystemFailure(std::string_view what);
