// The service's work between "running" and "stopped": keeps its program running and its output
// in the log, and stops it when the service stops.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "hosted_program.h"
#include "service_log.h"

struct ServiceEnd {
  DWORD win32ExitCode = NO_ERROR;
  DWORD serviceSpecificExitCode = 0;  // with win32ExitCode ERROR_SERVICE_SPECIFIC_ERROR
};

struct SupervisorSetup {
  HostedProgram program;
  std::wstring exe;        // the program file's full path
  std::wstring arguments;  // after the program's name: none for the services, the tests' own
  std::shared_ptr<ServiceLog> log;
  HANDLE stopEvent = nullptr;           // set by the control handler
  std::function<void()> reportRunning;  // once the program has first started
  // Once stopping has begun and at each step of it, with the longest the rest may take.
  std::function<void(std::chrono::milliseconds)> reportStopPending;
  std::chrono::milliseconds stopGrace = kStopGrace;  // for a program that stops when its input ends
  // How long the reader of the program's output is waited for once the program has ended.
  std::chrono::milliseconds readerWait{3000};
};

// The longest a stop takes from the moment it is asked for, for the service manager's wait
// hint: the grace, then ending the program and waiting for its reader.
std::chrono::milliseconds longestStop(const SupervisorSetup& setup);

// Returns when the service must stop: the stop event was set, the program could not be
// started, or it ended in a way not worth retrying.
ServiceEnd superviseProgram(const SupervisorSetup& setup);
