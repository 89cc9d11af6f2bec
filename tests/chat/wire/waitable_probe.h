// What the chat's socket tests ask of the platform beside the loopback helper
// (tests/support/loopback.h): whether a Waitable is signalled, and the code of a refused
// connection. waitable_probe_posix.cpp and waitable_probe_win.cpp.
#pragma once

#include <chrono>

#include "wire/waitable.h"

// Whether `waitable` is signalled (Windows) or readable (POSIX) within `timeout`.
bool signalled(Waitable waitable, std::chrono::milliseconds timeout);

// The system's error code for a refused connection (ECONNREFUSED, WSAECONNREFUSED).
unsigned long connectionRefusedError();
