// What quorv-chat keeps for its user between runs, in a folder of the user's own: Linux
// $XDG_STATE_HOME/quorv, or ~/.local/state/quorv (the XDG Base Directory specification's state
// folder); Windows %LOCALAPPDATA%\QUORV. state_file_posix.cpp and state_file_win.cpp. Paths are
// UTF-8 (WTF-8 on Windows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "status.h"

// The path of the file `name` in that folder. Fails, saying why, when there is no such folder
// to be had (no home folder known). A relative XDG_STATE_HOME is passed over, as the
// specification asks.
Status userStateFile(std::string_view name, std::string& path);

// The file at `path` whole, when it holds at most `limit` bytes (more is a failure).
// FailureKind::endOfStream when there is no such file.
Status readSmallFile(const std::string& path, size_t limit, std::string& bytes);

// Replaces the file at `path` (or makes it) with `bytes` at once: they go into a new file beside
// it, flushed to the disk, which is then renamed over it, so a reader finds the old file or the
// new one, never a part. Missing folders on the way are made (on POSIX for this user alone).
// Nothing is left behind on failure.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

// For the platform files: the name of the new file that replaces `path`, beside it: its name,
// ".new-" and random hex digits, so that two programs writing at once never share one.
std::string newFileNameFor(const std::string& path);
