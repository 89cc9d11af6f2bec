// A seam for the tests of the Windows socket layer, and for nothing else.
#pragma once

#include <windows.h>

// How writeAll asks the system to cancel a send that outlived its deadline: CancelIoEx, or a
// test's stand-in with the same contract (a stand-in that returns TRUE and cancels nothing is a
// cancel that takes effect late, or never). nullptr puts CancelIoEx back.
using CancelSendCall = BOOL (*)(HANDLE file, LPOVERLAPPED overlapped);
void setCancelSendForTesting(CancelSendCall standIn);
