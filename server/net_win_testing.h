// A seam for the tests of the Windows socket layer, and for nothing else.
#pragma once

#include <windows.h>

#include <cstdint>

// How writeAll asks the system to cancel a send that outlived its deadline, and then, if that
// send would not end, all of the socket's I/O: CancelIoEx, or a test's stand-in with the same
// contract (a stand-in that returns TRUE and cancels nothing is a cancel that takes effect late,
// or never). nullptr puts CancelIoEx back.
using CancelSendCall = BOOL (*)(HANDLE file, LPOVERLAPPED overlapped);
void setCancelSendForTesting(CancelSendCall standIn);

// How many sends the process has given up on since it started: sends that did not end even
// after their cancel, whose event and OVERLAPPED stay allocated.
uint64_t abandonedSendsForTesting();

// The calling thread's event for its timed sends, made if it has none yet; nullptr when none can
// be made. A thread gives it back when it ends.
HANDLE sendEventForTesting();
