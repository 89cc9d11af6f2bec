// The running program's own file, which the programs look beside for what ships with them.
// POSIX: program_path_posix.cpp; Windows: program_path_win.cpp.
#pragma once

#include <string>

#include "status.h"

// The running program's file, as an absolute path: UTF-8 (WTF-8 on Windows, so that any name
// Windows allows survives).
Status ownProgramPath(std::string& path);
