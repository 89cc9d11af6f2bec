// What the updater needs from the operating system, one function per facility. Linux:
// updater_platform_posix.cpp; Windows: updater_platform_win.cpp. Paths are UTF-8 (WTF-8 on
// Windows) and are handed to the system exactly as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"
#include "updater.h"

// The command-line arguments, the program's own name first. Windows ignores argc/argv and splits
// the UTF-16 command line itself, so that any path reaches the updater intact.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Linux: device and inode. Windows: volume serial number and file ID.
Status identifyFile(const std::string& path, FileIdentity& out);

Status folderVolume(const std::string& path, uint64_t& volume);

// One attempt of the waiting loop at the target. Windows: removes a file (read-only ones too)
// or an empty directory, which fails while the program runs. Linux, where the rename replaces a
// file in one step: removes an empty directory, but leaves a file for the rename to replace,
// only checking that it could be deleted, so that a failed rename leaves the old program.
Status deletePath(const std::string& path);

// A rename over whatever file is at `to`; never a copy.
Status moveReplacing(const std::string& from, const std::string& to);

// Starts the program at `path` with argv[0] = `path` and this process's standard streams,
// environment and current directory, without waiting for it.
Status startProgram(const std::string& path);
