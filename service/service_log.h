// One service's log, shared by the supervisor (its own notes) and the thread that reads the
// program's output: the log folder and its writer under one lock, every line stamped with the
// current UTC time.
//
// Shared ownership is the point: a reader may outlive the supervisor's bounded wait for it (a
// pipe still held by another process, a disk that stalls), so each reader holds the log as
// long as it runs, and the last holder frees it. Nothing of it is static.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log_files.h"
#include "log_writer.h"

class ServiceLog {
 public:
  ServiceLog(std::unique_ptr<LogFiles> files, std::string logName, LogLimits limits);

  // Output of the program as it arrives, cut anywhere.
  void output(std::string_view chunk);
  // The program's output has ended: what is left of an unfinished line is written.
  void endOfOutput();
  // A line of the service's own.
  void note(std::string_view text);

  // Called by a reader whose logging threw (memory running out), without allocating; the
  // supervisor reports it with reportReaderGaveUp once the program has ended.
  void readerGaveUp() { readerGaveUp_ = true; }
  void reportReaderGaveUp(std::string_view exe);

 private:
  std::mutex mu_;
  std::unique_ptr<LogFiles> files_;  // before writer_, which writes to it
  LogWriter writer_;
  std::atomic<bool> readerGaveUp_{false};
};
