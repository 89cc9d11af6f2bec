// How the network programs (the server, the web gateway) end when they cannot start. The
// Windows service host reads these: it stops for good on kExitPortTaken (another program holds
// the port; restarting would fail the same way until somebody frees it) and restarts the program
// after any other.
#pragma once

inline constexpr int kExitStartFailed = 1;         // any other start-up failure
inline constexpr int kExitPortTaken = 2;           // the program's TCP port is held by another
inline constexpr int kExitNetworkUnavailable = 3;  // the network layer could not start (WSAStartup)
