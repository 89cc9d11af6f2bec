// The service's work between "running" and "stopped": keeps server.exe running, its output in
// the log, and ends it when the service stops.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "log_writer.h"

struct ServiceEnd {
  DWORD win32ExitCode = NO_ERROR;
  DWORD serviceSpecificExitCode = 0;  // with win32ExitCode ERROR_SERVICE_SPECIFIC_ERROR
};

struct SupervisorSetup {
  std::wstring serverExe;
  LogFiles* logFiles = nullptr;
  LogLimits limits;
  HANDLE stopEvent = nullptr;               // set by the control handler
  std::function<void()> reportRunning;      // once server.exe has first started
  std::function<void()> reportStopPending;  // once stopping has begun
};

// Returns when the service must stop: the stop event was set, server.exe could not be started,
// or it ended in a way not worth retrying.
ServiceEnd superviseServer(const SupervisorSetup& setup);
