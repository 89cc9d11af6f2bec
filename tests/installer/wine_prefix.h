// A fresh Wine prefix for one test, and the Windows commands the installer tests run in it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "status.h"

class FreshPrefix {
 public:
  // Makes the prefix under TMPDIR (the test's private tmpfs, see hermetic.h): a copy of the
  // prepared one (QUORV_PREPARED_PREFIX), or else boots one: `wineboot -i`, then
  // `wineserver -w`, so that its first service start does not race the boot's own processes
  // (the prepared prefix was made the same way). Then starts a program that waits for input, for
  // the rest of the test: Wine counts a service's process as a system process, and once no other
  // process is left the wineserver shuts down and takes the services with it (where Windows would
  // run them until shutdown); the next Wine program would then start the prefix afresh, and its
  // automatic services with it.
  Status boot();

  const std::filesystem::path& root() const { return root_; }
  // A path under drive_c, e.g. drive("Program Files/QUORV").
  std::filesystem::path drive(const std::string& relative) const {
    return root_ / "drive_c" / relative;
  }

  // Runs a Windows program (a Windows path or a Linux one) to its end.
  RunResult run(const std::vector<std::string>& argv,
                std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  // STATE of `sc query <service>`: "RUNNING", "STOPPED", ..., or "" when there is no such
  // service; with the SERVICE_EXIT_CODE in `exitCode` when given.
  std::string serviceState(std::string* exitCode = nullptr,
                           const std::string& service = "quorv-server") const;
  // Polls serviceState() until it is `state`; false after `timeout`.
  bool waitForServiceState(const std::string& state, std::chrono::milliseconds timeout,
                           const std::string& service = "quorv-server") const;

  // The Linux processes of this prefix whose command line holds `name` (e.g. "\\server.exe").
  std::vector<pid_t> processes(const std::string& name) const;

 private:
  std::filesystem::path root_;
  ChildProcess keeper_;
};

// Polls `predicate` every 200 ms until it holds; false after `timeout`.
bool pollUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
