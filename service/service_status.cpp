#include "service_status.h"

void ServiceStatusReporter::report(ServiceState state, uint32_t waitHintMs, uint32_t win32ExitCode,
                                   uint32_t serviceSpecificExitCode) {
  std::lock_guard<std::mutex> lock(mu_);
  if (last_ == ServiceState::stopped) return;
  if (last_ == ServiceState::stopPending && state == ServiceState::running) return;
  last_ = state;
  ServiceStatusReport status;
  status.state = state;
  status.acceptsStop = state == ServiceState::running;
  const bool pending = state == ServiceState::startPending || state == ServiceState::stopPending;
  status.checkPoint = pending ? ++checkPoint_ : 0;
  status.waitHintMs = pending ? waitHintMs : 0;
  status.win32ExitCode = win32ExitCode;
  status.serviceSpecificExitCode = serviceSpecificExitCode;
  send_(status);
}
