// What the service does when its program ends without being asked to: start it again after a
// pause that doubles from 1 s up to 60 s and falls back to 1 s once the program has run for a
// minute, except when the program could not open its listener (exit status 2, usually its port
// taken by another program): trying again would only fail again, so the service stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "hosted_program.h"

struct RestartState {
  std::chrono::milliseconds nextDelay{1000};
};

struct ExitVerdict {
  bool restart = false;
  std::chrono::milliseconds delay{0};  // before the next start, when restarting
  std::string logLine;                 // for the log, without the service's tag
};

// Decides after `program` ended with `exitCode` having run for `ranFor`, and advances `state`.
ExitVerdict judgeExit(RestartState& state, const HostedProgram& program, uint32_t exitCode,
                      std::chrono::milliseconds ranFor);

// "1.5 s": a duration as the log's lines give it.
std::string secondsText(std::chrono::milliseconds ms);

// "2", or "3221225477 (0xC0000005)" for the large codes of a crash.
std::string describeExitCode(uint32_t code);
