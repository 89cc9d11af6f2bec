// A network of the test's own: the process leaves the host's network and mounts behind.
//
// After enterPrivateNetwork() the process (and every program it starts) sees only a loopback
// interface of its own, so fixed ports never clash with other tests or with the host, and
// nothing it sends leaves the namespace. Needs root. Call it first thing in main, while the
// process has a single thread.
#pragma once

#include <string>
#include <vector>

#include "status.h"

// unshare(CLONE_NEWNET | CLONE_NEWNS); every mount made private; a fresh tmpfs on
// /tmp/.wine-<uid>, with TMPDIR pointed at it, so a Wine program started afterwards gets a
// wineserver of its own, inside this namespace (a wineserver found through a shared folder
// would create the program's sockets outside it); the process made a child subreaper, so
// processes its children leave behind come back to it (see reapOrphans in child_process.h);
// `lo` brought up (127.0.0.1 and ::1).
Status enterPrivateNetwork();

// Runs `ip` with `args` (e.g. {"link", "set", "qpub0", "up"}) to change the private network;
// fails with the command, how it ended and what it wrote to standard error unless it succeeds.
Status runIp(const std::vector<std::string>& args);

// Adds an address to `lo` in the private network, e.g. "10.0.0.5/8" or "fd00::5/128".
Status addLoopbackAddress(const std::string& addressWithPrefix);
