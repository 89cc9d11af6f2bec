// server.exe as the service's child: started from the service's own folder, without a console
// window, inside a job object that ends it when the service ends (also when the service
// crashes: closing the job's last handle kills the job's processes), with its standard output
// and standard error on one pipe for the log and its standard input on NUL.
#pragma once

#include <windows.h>

#include <string>

#include "status.h"

struct ServerChild {
  HANDLE process = nullptr;
  DWORD pid = 0;
  HANDLE output = nullptr;  // read end of the pipe holding both output streams
};

// A job object whose processes end when its last handle closes.
Status makeKillOnCloseJob(HANDLE& job);

// Starts `exe` in `job`. On success the caller owns child.process and child.output.
Status startServerChild(HANDLE job, const std::wstring& exe, ServerChild& child);

// The folder of the running program, without a trailing backslash.
std::wstring ownFolder();
