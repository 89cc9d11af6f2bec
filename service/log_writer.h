// The service's log: what server.exe writes, line by line, each line stamped with the time
// it was read, in "server.log", which rotates at a size limit into "server.log.1" ...
// ("server.log.1" the newest), keeping a fixed number of files in all.
//
// The writer never blocks its caller on a failing disk: a line that cannot be written is
// counted and dropped, and the count is written, as a line of its own, before the next line
// that can be. So the pipe from server.exe is always read, and the server's console writes
// never stall.
//
// Not thread-safe: the service holds one lock around every call.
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

inline constexpr std::string_view kLogName = "server.log";
// The tag of the lines that the service itself writes into the log.
inline constexpr std::string_view kServiceTag = "[quorv-service] ";

class LogWriter {
 public:
  LogWriter(LogFiles& files, LogLimits limits);

  // Output of server.exe as it arrives, cut anywhere: every complete line is written with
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
  LogLimits limits_;
  uint64_t size_ = 0;
  std::string partial_;
  uint64_t dropped_ = 0;
  std::string dropReason_;
};

// The name of the n-th rotated file: "server.log.<n>" (n >= 1).
std::string rotatedLogName(int n);
