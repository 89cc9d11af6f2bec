// quorv-service.exe: runs one of our console programs as a Windows service: server.exe as
// quorv-server, quorv-web.exe as quorv-web (hosted_program.h). The service manager starts it;
// it starts the program from its own folder, writes the program's output to its log in
// %ProgramData%\QUORV\logs (never through a link: log_folder_walk.h), starts the program
// again when it ends unexpectedly (restart_policy.h) and stops it when the service stops.
//
// Which program is the service's own comes from the service's name, which the service manager
// passes to serviceMain: the installer registers every service with the same command line, and
// an installation made before there was a choice keeps working unchanged.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "console.h"
#include "hosted_program.h"
#include "log_folder_win.h"
#include "program_child_win.h"
#include "service_event_win.h"
#include "service_settings_win.h"
#include "service_status.h"
#include "supervisor_win.h"
#include "system_error.h"

namespace {

using std::chrono::milliseconds;

// The dispatch table needs a name; for a service of its own process the service manager
// ignores it and passes the service's actual name to serviceMain.
wchar_t kTableName[] = L"quorv-server";

constexpr milliseconds kStartHint{10000};

// What the control handler shares with the service thread. It lives in wmain's frame, which
// outlasts every call of either: StartServiceCtrlDispatcherW returns only once the service
// has stopped.
struct ServiceControl {
  SERVICE_STATUS_HANDLE handle = nullptr;
  HANDLE stopEvent = nullptr;
  std::unique_ptr<ServiceStatusReporter> status;
  // The wait hint of a stop: longestStop() of the program, once the service thread knows it.
  std::atomic<uint32_t> stopHintMs{15000};
};

ServiceControl* control = nullptr;  // set once by wmain, before the dispatcher starts

void sendStatus(const ServiceStatusReport& report) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  switch (report.state) {
    case ServiceState::startPending:
      status.dwCurrentState = SERVICE_START_PENDING;
      break;
    case ServiceState::running:
      status.dwCurrentState = SERVICE_RUNNING;
      break;
    case ServiceState::stopPending:
      status.dwCurrentState = SERVICE_STOP_PENDING;
      break;
    case ServiceState::stopped:
      status.dwCurrentState = SERVICE_STOPPED;
      break;
  }
  status.dwControlsAccepted =
      report.acceptsStop ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = report.win32ExitCode;
  status.dwServiceSpecificExitCode = report.serviceSpecificExitCode;
  status.dwCheckPoint = report.checkPoint;
  status.dwWaitHint = report.waitHintMs;
  SetServiceStatus(control->handle, &status);
}

uint32_t hint(milliseconds ms) { return static_cast<uint32_t>(ms.count()); }

DWORD WINAPI controlHandler(DWORD code, DWORD, void*, void* context) {
  auto* ctl = static_cast<ServiceControl*>(context);
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      ctl->status->stopPending(ctl->stopHintMs);
      SetEvent(ctl->stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

ServiceEnd runService(const std::wstring& serviceName, const HostedProgram& program) {
  std::unique_ptr<LogFiles> files;
  if (Status s = openServiceLogFolder(files); !s.ok()) {
    // Without its folder the log drops every line (and counts them); the program still runs,
    // and the event log says why there is no log.
    reportServiceError(serviceName, s.error);
    files = openLogFolder(L"\\\\?\\NUL");
  }
  LogLimits limits;
  if (std::optional<uint64_t> bytes = testLogRotateBytes(serviceName)) limits.rotateBytes = *bytes;
  SupervisorSetup setup;
  setup.program = program;
  setup.exe = ownFolder() + L"\\" + std::wstring(program.exe.begin(), program.exe.end());
  setup.log = std::make_shared<ServiceLog>(std::move(files), std::string(program.log), limits);
  setup.stopEvent = control->stopEvent;
  setup.reportRunning = [] { control->status->running(); };
  setup.reportStopPending = [](milliseconds rest) { control->status->stopPending(hint(rest)); };
  control->stopHintMs = hint(longestStop(setup));
  return superviseProgram(setup);
}

void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
  const std::wstring name = argc > 0 && argv[0] != nullptr ? argv[0] : kTableName;
  // All that the control handler touches exists before it can be called.
  control->status = std::make_unique<ServiceStatusReporter>(sendStatus);
  control->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const DWORD eventError = GetLastError();
  control->handle = RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, control);
  if (control->handle == nullptr) return;
  control->status->startPending(hint(kStartHint));
  if (control->stopEvent == nullptr) {
    control->status->stopped(eventError, 0);
    return;
  }
  const HostedProgram* program = hostedProgramOf(name);
  if (program == nullptr) {
    // Registered under a name that runs nothing here: hosted_program.h lists the names.
    control->status->stopped(ERROR_INVALID_NAME, 0);
    return;
  }
  ServiceEnd end{ERROR_NOT_ENOUGH_MEMORY, 0};
  try {
    end = runService(name, *program);
  } catch (...) {
    // Only memory running out can throw here; the job object has ended the program if the
    // supervisor had started it, once this process ends.
  }
  control->status->stopped(end.win32ExitCode, end.serviceSpecificExitCode);
}

}  // namespace

int wmain() {
  ServiceControl serviceControl;
  control = &serviceControl;
  SERVICE_TABLE_ENTRYW table[] = {{kTableName, serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      printLine(
          "quorv-service runs server.exe as the Windows service quorv-server (and quorv-web.exe "
          "as quorv-web) and is started by the service manager: sc start quorv-server (or "
          "services.msc). To run the server in this console, start server.exe.",
          ConsoleStream::err);
    } else {
      printLine("quorv-service: " + systemErrorText(error), ConsoleStream::err);
    }
    return 1;
  }
  return 0;
}
