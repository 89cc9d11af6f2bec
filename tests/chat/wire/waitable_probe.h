// What the chat's socket tests ask of the platform beside the loopback helper
// (tests/support/loopback.h): whether a Waitable is signalled, the code of a refused connection,
// and whether the sockets are Wine's. waitable_probe_posix.cpp and waitable_probe_win.cpp.
#pragma once

#include <chrono>

#include "wire/waitable.h"

// Whether `waitable` is signalled (Windows) or readable (POSIX) within `timeout`.
bool signalled(Waitable waitable, std::chrono::milliseconds timeout);

// The system's error code for a refused connection (ECONNREFUSED, WSAECONNREFUSED).
unsigned long connectionRefusedError();

// Whether the program runs under Wine, whose sockets differ from Windows' in ways the tests
// name (Wine 8 closes in order after SO_LINGER's zero time, and binds over TIME_WAIT).
bool underWine();
