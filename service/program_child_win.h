// The hosted program as the service's child: started from the service's own folder, without a
// console window, inside a job object that ends it when the service ends (also when the
// service crashes: closing the job's last handle kills the job's processes), with its standard
// output and standard error on one pipe for the log, and its standard input a pipe that the
// service keeps open and closes to ask the program to stop.
#pragma once

#include <windows.h>

#include <string>

#include "status.h"

struct ProgramChild {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE output = nullptr;  // read end of the pipe holding both output streams
  HANDLE input = nullptr;   // write end of the program's standard input; never written
};

// A job object whose processes end when its last handle closes.
Status makeKillOnCloseJob(HANDLE& job);

// Starts `exe` in `job`, with `arguments` (none for the services) after its quoted name. On
// success the caller owns child.process, child.output and child.input.
Status startProgramChild(HANDLE job, const std::wstring& exe, const std::wstring& arguments,
                         ProgramChild& child);

// The folder of the running program, without a trailing backslash.
std::wstring ownFolder();
