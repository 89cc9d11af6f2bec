// What the service tells the service manager about its state. Two threads report: the service
// thread (starting, running, stopping, stopped) and the control handler (stop pending, the
// moment a stop is asked for). One lock orders their reports, so that:
// - every pending report carries a checkpoint one above the last, and the manager receives
//   them in that order (it reads a checkpoint that goes back as a hung service);
// - once a stop is pending the service never claims to be running again, and once stopped it
//   reports nothing more.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

enum class ServiceState { startPending, running, stopPending, stopped };

struct ServiceStatusReport {
  ServiceState state = ServiceState::startPending;
  bool acceptsStop = false;    // while running
  uint32_t checkPoint = 0;     // rises with each pending report, 0 otherwise
  uint32_t waitHintMs = 0;     // how long until the next report, while pending
  uint32_t win32ExitCode = 0;  // when stopped
  uint32_t serviceSpecificExitCode = 0;
};

class ServiceStatusReporter {
 public:
  // `send` hands a report to the service manager; it is called under the reporter's lock.
  explicit ServiceStatusReporter(std::function<void(const ServiceStatusReport&)> send)
      : send_(std::move(send)) {}

  void startPending(uint32_t waitHintMs) { report(ServiceState::startPending, waitHintMs); }
  void running() { report(ServiceState::running, 0); }
  void stopPending(uint32_t waitHintMs) { report(ServiceState::stopPending, waitHintMs); }
  void stopped(uint32_t win32ExitCode, uint32_t serviceSpecificExitCode) {
    report(ServiceState::stopped, 0, win32ExitCode, serviceSpecificExitCode);
  }

 private:
  void report(ServiceState state, uint32_t waitHintMs, uint32_t win32ExitCode = 0,
              uint32_t serviceSpecificExitCode = 0);

  std::mutex mu_;
  std::function<void(const ServiceStatusReport&)> send_;
  ServiceState last_ = ServiceState::startPending;
  uint32_t checkPoint_ = 0;
};
