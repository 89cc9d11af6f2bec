// What a child process wrote to one of its pipes, collected by a reader thread of its own.
//
// Bytes arrive in any chunking; a line is everything up to a line feed (the line feed itself is
// not part of it). Once the pipe has ended, a last unterminated piece counts as a line too.
// Every wait is bounded by the caller's timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "status.h"

class OutputStream {
 public:
  using LinePredicate = std::function<bool(const std::string&)>;

  OutputStream() = default;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream();

  // Takes ownership of `fd` (the read end of a pipe) and starts reading it.
  void start(int fd);
  // Stops reading at once (also when the writing end is still open somewhere) and closes the
  // pipe. Called by the destructor; safe to call twice.
  void stop();

  // Stops taking data from the pipe until resume(), keeping it open: once the pipe is full, the
  // program's writes to it block, as on a console that stopped taking output. When pause()
  // returns, nothing more is read. False if the reader did not confirm in time.
  bool pause();
  void resume();
  // Fills the pipe to the brim through a writing end of its own, with line feeds (which show as
  // empty lines once reading resumes), so that the program's next write to it blocks. Call while
  // paused.
  Status fillPipe();

  // Everything received so far.
  std::string text() const;
  // The complete lines received so far (see above), without their line feeds.
  std::vector<std::string> lines() const;
  size_t lineCount() const;
  // True once the writing side has closed the pipe (or reading it failed).
  bool ended() const;

  // The index of the first line at or after `from` for which `predicate` holds, waiting up to
  // `timeout` for it to arrive; nullopt when it did not (in time, or before the pipe ended).
  std::optional<size_t> waitForLineIndex(const LinePredicate& predicate,
                                         std::chrono::milliseconds timeout, size_t from = 0);
  // The same, giving the line itself.
  std::optional<std::string> waitForLine(const LinePredicate& predicate,
                                         std::chrono::milliseconds timeout, size_t from = 0);
  // Waits until the pipe has ended; false when it did not within `timeout`.
  bool waitForEnd(std::chrono::milliseconds timeout);

 private:
  void readLoop();
  void wake();
  std::vector<std::string> linesLocked() const;

  int fd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  bool ended_ = false;
  bool stopping_ = false;
  bool paused_ = false;        // asked for
  bool readerPaused_ = false;  // the reader's answer: it reads no more
};
