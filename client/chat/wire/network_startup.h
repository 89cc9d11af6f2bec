// Prepares the process for networking: network_startup_posix.cpp and network_startup_win.cpp.
#pragma once

#include "status.h"

// Call once, before any other network call of the client (Winsock's start-up on Windows).
Status startNetworking();
