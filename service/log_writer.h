// A service's log: what its program writes, line by line, each line stamped with the time it
// was read, in one file (e.g. "server.log"), which rotates at a size limit into "server.log.1"
// ... ("server.log.1" the newest), keeping a fixed number of files in all.
//
// The writer never blocks its caller on a failing disk: a line that cannot be written is
// counted and dropped, and the count is written, as a line of its own, before the next line
// that can be. So the pipe from the program is always read, and its console writes never stall.
//
// Not thread-safe: ServiceLog holds one lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "log_files.h"

struct LogLimits {
  uint64_t rotateBytes = 10 * 1024 * 1024;  // a file is rotated before it would pass this
  int keepFiles = 5;                        // "server.log" and the rotated ones, in all
  size_t maxLineBytes = 64 * 1024;          // a longer unfinished line is written in pieces
};

// The tag of the lines that the service itself writes into the log.
inline constexpr std::string_view kServiceTag = "[quorv-service] ";

class LogWriter {
 public:
  // Writes to the file `logName` of `files`. A maxLineBytes of 0 counts as 1.
  LogWriter(LogFiles& files, std::string logName, LogLimits limits);

  // The program's output as it arrives, cut anywhere: every complete line is written with
  // `stamp` before it; an unfinished line waits for the rest (up to maxLineBytes).
  void appendOutput(std::string_view chunk, std::string_view stamp);
  // Writes what is left of an unfinished line (the pipe has ended).
  void flushPartial(std::string_view stamp);
  // A line of the service's own, tagged kServiceTag.
  void note(std::string_view text, std::string_view stamp);

  // Lines dropped and not yet reported in the log.
  uint64_t droppedLines() const { return dropped_; }

 private:
  void writeLine(std::string_view line, std::string_view stamp);
  bool writeRaw(const std::string& text);
  void rotate();

  LogFiles& files_;
  std::string name_;
  LogLimits limits_;
  uint64_t size_ = 0;
  std::string partial_;
  uint64_t dropped_ = 0;
  std::string dropReason_;
};

// The name of the n-th rotated copy of `logName`: "server.log.<n>" (n >= 1).
std::string rotatedLogName(std::string_view logName, int n);
