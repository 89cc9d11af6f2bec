// Running a Windows program under Wine from a Linux test.
//
// The environment comes from the test's own (ctest sets it from QUORV_WINE_ENV in
// cmake/Wine.cmake); whatever is missing there is filled in with the same values, so a test
// binary started by hand behaves the same way.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "status.h"

// Sets WINEPREFIX (the build's prefix), WINEDEBUG=-all and WINEDLLOVERRIDES=mscoree,mshtml=
// where the environment does not set them already. Call before starting Wine; not thread-safe
// against other environment changes.
void applyWineEnvironment();

// Starts the wineserver of this environment to stay a minute after its last program has ended,
// once per process, for a test that starts Windows programs one after another (see wine.cpp).
// Only in a mount namespace with a private /tmp/.wine-<uid> (see hermetic.h), after
// applyWineEnvironment and before the first Windows program.
void keepPrivateWineserver();

// The command line that runs `exe` (a Windows program) with `args` under Wine.
std::vector<std::string> wineCommand(const std::string& exe,
                                     const std::vector<std::string>& args = {});

// Ends the wineserver of this environment, with every Windows process attached to it, and
// waits for that (bounded). Only for a test that runs in a mount namespace with a private
// /tmp/.wine-<uid> (see hermetic.h): there it reaches the test's own wineserver and nobody
// else's.
Status endPrivateWineserver(std::chrono::milliseconds timeout = std::chrono::seconds(20));
