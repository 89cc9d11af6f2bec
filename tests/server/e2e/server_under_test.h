// The server program that the end-to-end tests drive, as a black box.
//
// main() (tests/support/e2e_main.h) puts the whole test process into a network of its own, and
// e2e_suite.cpp records which build to drive from its command line:
//   --server=PATH      the native Linux program
//   --server-exe=PATH  server.exe, run under Wine
// gtest_discover_tests runs every test case as a process of its own, so every test gets a
// fresh namespace: fixed ports (TCP 8000, UDP 9000) never clash, and tests run in parallel.
//
// A test starts the server through ServerProcess, which knows how to wait for it (Wine needs
// seconds to start in a fresh wineserver) and how to end it, wineserver included.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "status.h"

struct ServerTarget {
  std::string path;        // the program to run
  bool underWine = false;  // path is server.exe, run with `wine`
};

// The build under test; set once by main before any test runs.
const ServerTarget& serverTarget();
void setServerTarget(ServerTarget target);

// Timeouts that allow for the build under test: Wine starts slowly and adds latency.
std::chrono::milliseconds startupTimeout();  // until the banner, or the exit at start
std::chrono::milliseconds replyTimeout();    // one reply line to a client

inline constexpr const char* kBanner = "QUORV server running on port 8000";

// How long the server gives one line to reach all its recipients (relay.h's kWriteTimeout):
// a client that stops reading holds the room up for this long, and is then dropped.
inline constexpr std::chrono::seconds kWriteLimit{5};

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();  // stop()

  // Starts the server; does not wait for anything. `wrapper` (native only) is a command that
  // runs the server as its last argument, such as setpriv with its options.
  Status launch(const std::vector<std::string>& wrapper = {});
  // launch(), then waits for the banner on standard output (startupTimeout()). Fails, with
  // what the server wrote, when the banner does not come.
  Status start();
  // Kills the server by pid and, under Wine, ends the test's own wineserver. Bounded. A
  // sanitizer report on the server's standard error fails the current test.
  void stop();

  ChildProcess& process() { return process_; }
  OutputStream& out() { return process_.out(); }
  OutputStream& err() { return process_.err(); }

  // Waits for a console line equal to `line` (bytes as printed, without the line feed) at or
  // after line index `from`; gives its index, or fails with the console so far.
  Status waitForConsoleLine(const std::string& line, size_t& index,
                            std::chrono::milliseconds timeout, size_t from = 0);
  Status waitForConsoleLine(const std::string& line, std::chrono::milliseconds timeout);
  // The same for the first line that begins with `prefix`; `line` gets the whole line.
  Status waitForConsolePrefix(const std::string& prefix, std::string& line,
                              std::chrono::milliseconds timeout, size_t from = 0);

  // Standard output and standard error, for failure messages.
  std::string describeConsole();

 private:
  ChildProcess process_;
  bool launched_ = false;
  bool stopped_ = false;
};
