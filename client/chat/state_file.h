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
// FailureKind::endOfStream when there is no such file. Only a regular file is read, never
// through a link: a symbolic link, a FIFO, a device or a folder at `path` is a failure (on
// POSIX also a file that is not this user's own, or one in a folder that is not: see below), and
// so is a reparse point (a junction, a symbolic link) or anything but a disk file on Windows.
// Nothing found there can hold the caller up or lead it elsewhere.
Status readSmallFile(const std::string& path, size_t limit, std::string& bytes);

// Replaces the file at `path` (or makes it) with `bytes` at once: they go into a new file beside
// it, flushed to the disk, which is then renamed over it, so a reader finds the old file or the
// new one, never a part; whatever was at `path` (a link included) is replaced, never followed.
// Missing folders on the way are made (on POSIX for this user alone). On POSIX the file's folder
// must be this user's own, which no one else may write to: else it is a failure, as the file
// there could be changed by others. Nothing is left behind on failure.
Status writeFileAtomically(const std::string& path, std::string_view bytes);

// Makes the file at `path` with `bytes` at once unless there is one: the new file beside it as
// above, then linked to `path` (on Windows moved there without replacing), so that of two
// programs making it at the same moment one makes it and the other finds it. `created` says
// which; a file already at `path` is left as it is.
Status createFileAtomically(const std::string& path, std::string_view bytes, bool& created);

// For the platform files: the name of the new file that replaces `path`, beside it: its name,
// ".new-" and random hex digits, so that two programs writing at once never share one.
std::string newFileNameFor(const std::string& path);
