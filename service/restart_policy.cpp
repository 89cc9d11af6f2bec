#include "restart_policy.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{60000};
// A server that ran this long was healthy: its next failure starts the back-off afresh.
constexpr std::chrono::milliseconds kHealthyRun{60000};

std::string seconds(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

}  // namespace

std::string describeExitCode(uint32_t code) {
  if (code <= 0xFFFF) return std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return std::to_string(code) + " (" + hex + ")";
}

ExitVerdict judgeExit(RestartState& state, uint32_t exitCode, std::chrono::milliseconds ranFor) {
  ExitVerdict verdict;
  const std::string ended = "server.exe ended with exit status " + describeExitCode(exitCode) +
                            " after " + seconds(ranFor);
  if (exitCode == kListenerUnavailableExit) {
    verdict.logLine = ended +
                      ": it could not open its listener on TCP port 8000 (usually another "
                      "program holds the port); the service stops and does not restart it";
    return verdict;
  }
  if (ranFor >= kHealthyRun) state.nextDelay = kFirstDelay;
  verdict.restart = true;
  verdict.delay = state.nextDelay;
  state.nextDelay = std::min(state.nextDelay * 2, kLongestDelay);
  verdict.logLine = ended + "; starting it again in " + seconds(verdict.delay);
  return verdict;
}
