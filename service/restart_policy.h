// What the service does when server.exe ends without being asked to: start it again after a
// pause that doubles from 1 s up to 60 s and falls back to 1 s once the server has run for a
// minute, except when the server could not open its listener (exit status 2, usually port
// 8000 taken by another program): trying again would only fail again, so the service stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The exit status with which server.exe reports that its listener could not be opened.
inline constexpr uint32_t kListenerUnavailableExit = 2;

struct RestartState {
  std::chrono::milliseconds nextDelay{1000};
};

struct ExitVerdict {
  bool restart = false;
  std::chrono::milliseconds delay{0};  // before the next start, when restarting
  std::string logLine;                 // for the log, without the service's tag
};

// Decides after server.exe ended with `exitCode` having run for `ranFor`, and advances `state`.
ExitVerdict judgeExit(RestartState& state, uint32_t exitCode, std::chrono::milliseconds ranFor);

// "2", or "3221225477 (0xC0000005)" for the large codes of a crash.
std::string describeExitCode(uint32_t code);
