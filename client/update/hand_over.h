// The hand-over to quorv-updater: it replaces the program file with the downloaded one once
// the running program has let go of it, and starts the new program.
#pragma once

#include <string>

#include "status.h"

// quorv-updater in the program's own folder ("quorv-updater.exe" on Windows).
std::string updaterBeside(const std::string& programPath);

// Starts `updater` with `<downloadedFile> <programPath>`. Call it last, from the program's one
// remaining thread, with the terminal restored and every connection closed.
//
// Linux (hand_over_posix.cpp): the new program must come back in this terminal, in the
// foreground, and the shell must wait for it. So this process stays the shell's job: it
// becomes a child subreaper, runs the updater as its child, closes every descriptor but the
// standard streams, ignores Ctrl-C and Ctrl-\ (they are the new program's), and waits until
// every descendant has ended; the new program, orphaned when the updater ends, is its
// descendant still. `exitStatus` is then the new program's. When the updater could not move
// the file into place, the downloaded file is deleted and the result is a failure.
//
// Windows (hand_over_win.cpp): the updater runs in a new console window, where its lines and
// then the new program appear, while this console returns to its prompt; when this program's
// output goes to a pipe or a file (a script), the updater gets the standard streams instead,
// and no window. Returns once the updater has started, with `exitStatus` 0: end the process
// then, or the updater cannot delete the program file.
Status handOverToUpdater(const std::string& updater, const std::string& downloadedFile,
                         const std::string& programPath, int& exitStatus);
