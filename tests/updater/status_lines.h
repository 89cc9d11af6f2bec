// The updater's status lines as the tests expect them, made from the texts that updater.h owns.
// Only StatusLinesAreTheBytesCallersRead (updater_sequence_test.cpp) spells those texts out.
#pragma once

#include <string>
#include <string_view>

#include "updater.h"

inline std::string usageLine() { return std::string(kUsageLine); }
inline std::string successLine() { return std::string(kSuccessLine); }

// A line that carries a text is its prefix, a space and the text. Without a text these give the
// beginning of the line, for a test that leaves the rest to the system.
inline std::string statusLine(std::string_view prefix, std::string_view text) {
  return std::string(prefix) + " " + std::string(text);
}
inline std::string waitingLine(std::string_view targetExe = {}) {
  return statusLine(kWaitingPrefix, targetExe);
}
inline std::string replaceFailedLine(std::string_view reason = {}) {
  return statusLine(kReplaceFailedPrefix, reason);
}
inline std::string restartFailedLine(std::string_view reason = {}) {
  return statusLine(kRestartFailedPrefix, reason);
}
