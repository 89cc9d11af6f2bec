#include "restart_policy.h"

#include <algorithm>
#include <cstdio>

#include "exit_status.h"

namespace {

constexpr std::chrono::milliseconds kFirstDelay{1000};
constexpr std::chrono::milliseconds kLongestDelay{60000};
// A program that ran this long was healthy: its next failure starts the back-off afresh.
constexpr std::chrono::milliseconds kHealthyRun{60000};

}  // namespace

std::string secondsText(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

std::string describeExitCode(uint32_t code) {
  if (code <= 0xFFFF) return std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  return std::to_string(code) + " (" + hex + ")";
}

ExitVerdict judgeExit(RestartState& state, const HostedProgram& program, uint32_t exitCode,
                      std::chrono::milliseconds ranFor) {
  ExitVerdict verdict;
  std::string ended = std::string(program.exe) + " ended with exit status " +
                      describeExitCode(exitCode) + " after " + secondsText(ranFor);
  if (exitCode == static_cast<uint32_t>(kExitPortTaken)) {
    verdict.logLine = ended + ": it could not open its listener on TCP port " +
                      std::to_string(program.tcpPort) +
                      " (usually another program holds the port); the service stops and does "
                      "not restart it";
    return verdict;
  }
  // Winsock may come up on a later try (a network stack still starting at boot), so this one
  // is retried like any other failure; only the line says what it was.
  if (exitCode == static_cast<uint32_t>(kExitNetworkUnavailable))
    ended += ": the network layer could not start";
  if (ranFor >= kHealthyRun) state.nextDelay = kFirstDelay;
  verdict.restart = true;
  verdict.delay = state.nextDelay;
  state.nextDelay = std::min(state.nextDelay * 2, kLongestDelay);
  verdict.logLine = ended + "; starting it again in " + secondsText(verdict.delay);
  return verdict;
}
