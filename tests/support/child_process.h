// A program started by a test, with its standard input, output and error on pipes of the
// test's own. A reader thread per output collects what the program writes (OutputStream).
//
// The object owns the process: its destructor kills it by pid (SIGKILL) if it still runs,
// reaps it, and stops the readers. Every wait is bounded by a timeout.
//
//   ChildProcess server;
//   Status started = server.start({"/path/to/server"});
//   ASSERT_TRUE(started.ok()) << started.error;
//   auto banner = server.out().waitForLine(
//       [](const std::string& l) { return l == "ready"; }, std::chrono::seconds(10));
//   std::optional<ExitStatus> status = server.waitExit(std::chrono::seconds(5));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "output_stream.h"
#include "status.h"

struct ExitStatus {
  bool exited = false;  // ended by itself, with `code`
  int code = 0;
  int signal = 0;  // when !exited: the signal that ended it

  std::string describe() const;  // "exit status 2", "killed by signal 9"
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts argv[0] (looked up on PATH when it holds no slash) with the test's environment.
  // Fails when the program cannot be started; a process object starts at most one program.
  Status start(const std::vector<std::string>& argv);

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !exit_; }

  OutputStream& out() { return out_; }
  OutputStream& err() { return err_; }

  // Writes all of `data` to the program's standard input.
  Status writeStdin(const std::string& data);
  void closeStdin();

  // How the program ended, waiting up to `timeout`; nullopt if it still runs then.
  std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout);

  // Sends `signal` to the process by its pid, if it has not been reaped yet.
  void signal(int signal);
  // SIGKILL, then reaps it (bounded by `timeout`). Returns how it ended, if it did.
  std::optional<ExitStatus> kill(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<ExitStatus> exit_;
  OutputStream out_;
  OutputStream err_;
};

// Reaps the processes that were handed to this process after their own parent ended (it must
// be a child subreaper, see hermetic.h), such as the helpers Wine leaves behind: waits up to
// `timeout` for them to end, then kills the rest by pid. Children that a ChildProcess owns are
// left alone. Gives how many had to be killed.
int reapOrphans(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs a program to its end, bounded by `timeout` (killed after it), and gives its exit,
// its standard output and its standard error. A failure to start, or a timeout, is the Status.
struct RunResult {
  Status status;
  ExitStatus exit;
  std::string out;
  std::string err;
};
RunResult runProgram(const std::vector<std::string>& argv,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
