#include "service_log.h"

#include <chrono>
#include <utility>

#include "utc_stamp.h"

namespace {

std::string now() { return utcStamp(std::chrono::system_clock::now()); }

}  // namespace

ServiceLog::ServiceLog(std::unique_ptr<LogFiles> files, std::string logName, LogLimits limits)
    : files_(std::move(files)), writer_(*files_, std::move(logName), limits) {}

void ServiceLog::output(std::string_view chunk) {
  std::lock_guard<std::mutex> lock(mu_);
  writer_.appendOutput(chunk, now());
}

void ServiceLog::endOfOutput() {
  std::lock_guard<std::mutex> lock(mu_);
  writer_.flushPartial(now());
}

void ServiceLog::note(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  writer_.note(text, now());
}

void ServiceLog::reportReaderGaveUp(std::string_view exe) {
  if (readerGaveUp_.exchange(false)) {
    note("memory ran out while logging; the rest of " + std::string(exe) +
         "'s output was discarded");
  }
}
