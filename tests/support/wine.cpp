#include "wine.h"

#include <cstdlib>

#include "child_process.h"

void applyWineEnvironment() {
  setenv("WINEPREFIX", QUORV_TEST_WINEPREFIX, 0);
  setenv("WINEDEBUG", "-all", 0);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 0);
}

// By default a wineserver ends 3 s after its last program, and a program that starts just as it
// ends meets a server going away: it fails with Wine's own "wine client error:<thread>: " on
// standard error (seen in CI, under load, between two runs of quorv-chat.exe about 3 s apart).
// A minute outlasts any gap between one program of a test and the next. The server is ended
// when the test process ends; one that is killed leaves it behind for that minute at most.
void keepPrivateWineserver() {
  static const bool started = [] {
    (void)runProgram({"wineserver", "-p60"}, std::chrono::seconds(20));
    std::atexit([] { (void)endPrivateWineserver(); });
    return true;
  }();
  (void)started;
}

std::vector<std::string> wineCommand(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"wine", exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Status endPrivateWineserver(std::chrono::milliseconds timeout) {
  // "-k" kills the attached processes, then waits until the server itself has gone.
  RunResult result = runProgram({"wineserver", "-k"}, timeout);
  if (!result.status.ok()) return result.status;
  // Status 1 means no server was running, which is the state wanted.
  if (result.exit.exited && (result.exit.code == 0 || result.exit.code == 1)) {
    return Status::success();
  }
  return Status::failure("wineserver -k: " + result.exit.describe() + " " + result.err);
}
