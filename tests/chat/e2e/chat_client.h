// quorv-chat in plain mode as a test drives it: standard input and output on pipes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "status.h"

class PlainChat {
 public:
  PlainChat() = default;
  PlainChat(const PlainChat&) = delete;
  PlainChat& operator=(const PlainChat&) = delete;
  // Ends the program if it still runs; a sanitizer report on its standard error fails the test.
  ~PlainChat();

  // Starts quorv-chat with `args` (--plain is added) and waits for its "[USERNAME]" line.
  Status start(const std::vector<std::string>& args);
  const std::string& name() const { return name_; }
  ChildProcess& process() { return process_; }

  Status send(const std::string& bytes) { return process_.writeStdin(bytes); }
  // Waits for the output line `line` (without line feed) at or after line index `from`.
  Status expectLine(const std::string& line, size_t from = 0);
  // Closes standard input and waits for the program to end: its exit status.
  Status endInput(ExitStatus& exit);

  std::string describe();

 private:
  ChildProcess process_;
  std::string name_;
};
