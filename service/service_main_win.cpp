// quorv-service.exe: runs server.exe, the console program, as the Windows service
// quorv-server. The service manager starts it; it starts server.exe from its own folder,
// writes the server's output to %ProgramData%\QUORV\logs\server.log, starts the server again
// when it ends unexpectedly (restart_policy.h) and ends it when the service stops.
#include <windows.h>

#include <string>

#include "console.h"
#include "log_writer.h"
#include "server_child_win.h"
#include "service_settings_win.h"
#include "supervisor_win.h"
#include "system_error.h"

namespace {

// The name under which the installer registers the service; the service manager passes the
// actual one to serviceMain, which is what the host goes by.
wchar_t kDefaultServiceName[] = L"quorv-server";

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;
DWORD checkPoint = 0;

void reportStatus(DWORD state, DWORD win32Exit = NO_ERROR, DWORD specificExit = 0,
                  DWORD waitHintMs = 0) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = win32Exit;
  status.dwServiceSpecificExitCode = specificExit;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
  status.dwCheckPoint = pending ? ++checkPoint : 0;
  status.dwWaitHint = waitHintMs;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI controlHandler(DWORD control, DWORD, void*, void*) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Ending server.exe takes a moment at most; the supervisor reports each step.
      reportStatus(SERVICE_STOP_PENDING, NO_ERROR, 0, 10000);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

ServiceEnd runService(const std::wstring& serviceName) {
  std::wstring folder;
  Status folderStatus = serviceLogFolder(folder);
  // Without its folder the log drops every line (and counts them); the server still runs.
  std::unique_ptr<LogFiles> files = openLogFolder(folderStatus.ok() ? folder : L"\\\\?\\NUL");
  LogLimits limits;
  if (std::optional<uint64_t> bytes = testLogRotateBytes(serviceName)) limits.rotateBytes = *bytes;

  SupervisorSetup setup;
  setup.serverExe = ownFolder() + L"\\server.exe";
  setup.logFiles = files.get();
  setup.limits = limits;
  setup.stopEvent = stopEvent;
  setup.reportRunning = [] { reportStatus(SERVICE_RUNNING); };
  setup.reportStopPending = [] { reportStatus(SERVICE_STOP_PENDING, NO_ERROR, 0, 10000); };
  return superviseServer(setup);
}

void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
  const std::wstring name = argc > 0 && argv[0] != nullptr ? argv[0] : kDefaultServiceName;
  statusHandle = RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, nullptr);
  if (statusHandle == nullptr) return;
  reportStatus(SERVICE_START_PENDING, NO_ERROR, 0, 10000);
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopEvent == nullptr) {
    reportStatus(SERVICE_STOPPED, GetLastError());
    return;
  }
  ServiceEnd end{ERROR_NOT_ENOUGH_MEMORY, 0};
  try {
    end = runService(name);
  } catch (...) {
    // Only memory running out can throw here; the job object has ended server.exe if the
    // supervisor had started it, once this process ends.
  }
  reportStatus(SERVICE_STOPPED, end.win32ExitCode, end.serviceSpecificExitCode);
}

}  // namespace

int wmain() {
  SERVICE_TABLE_ENTRYW table[] = {{kDefaultServiceName, serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      printLine(
          "quorv-service runs server.exe as the Windows service quorv-server and is started by "
          "the service manager: sc start quorv-server (or services.msc). To run the server in "
          "this console, start server.exe.",
          ConsoleStream::err);
    } else {
      printLine("quorv-service: " + systemErrorText(error), ConsoleStream::err);
    }
    return 1;
  }
  return 0;
}
