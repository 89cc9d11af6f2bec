// How the network programs (the server, the web gateway) end when they cannot start. The
// Windows service host reads these: it stops for good on kExitPortTaken (another program holds
// the port; restarting would fail the same way until somebody frees it) and restarts the program
// after any other.
#pragma once

// Any other start-up failure.
inline constexpr int kExitStartFailed = 1;
// Its TCP port can't be had: another program holds it (for the server, any listener failure).
inline constexpr int kExitPortTaken = 2;
// The network layer could not start (WSAStartup).
inline constexpr int kExitNetworkUnavailable = 3;
