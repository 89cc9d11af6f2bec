#include "wine_prefix.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "file_bytes.h"
#include "wine.h"

namespace fs = std::filesystem;

Status FreshPrefix::boot() {
  const char* tmp = std::getenv("TMPDIR");
  static int made = 0;
  root_ = fs::path(tmp != nullptr ? tmp : "/tmp") /
          ("prefix-" + std::to_string(getpid()) + "-" + std::to_string(++made));
  std::error_code error;
  fs::remove_all(root_, error);
  setenv("WINEPREFIX", root_.c_str(), 1);
  applyWineEnvironment();
  const fs::path prepared = QUORV_PREPARED_PREFIX;
  if (fs::exists(prepared / "system.reg")) {
    // A copy of a prefix booted once for all the cases (the installer_prefix fixture) costs a
    // second where `wineboot -i` costs half a minute of both cores.
    fs::copy(prepared, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) return Status::failure("copying " + prepared.string() + ": " + error.message());
    // Debian's Wine names the wineserver's folder after this file; a copy gets a name of its own.
    fs::remove(root_ / "wineserver", error);
    // Made by the first Wine program to start, which must start alone: two at once (the keeper
    // below and the test's first command) each pick a name, and the one whose name the file no
    // longer holds fails ("wine: chdir to $TMPDIR/wine-XXXXXX/server-...: No such file or
    // directory", setup.exe ending with 1 at once).
    RunResult first = runProgram(wineCommand("cmd.exe", {"/c", "exit"}), std::chrono::seconds(60));
    if (!first.status.ok()) return first.status;
    if (!fs::exists(root_ / "wineserver")) {
      return Status::failure("the first Wine program left no wineserver name: " + first.err);
    }
  } else {
    RunResult boot = runProgram({"wineboot", "-i"}, std::chrono::seconds(120));
    if (!boot.status.ok()) return boot.status;
    RunResult wait = runProgram({"wineserver", "-w"}, std::chrono::seconds(60));
    if (!wait.status.ok()) return wait.status;
    if (!fs::exists(root_ / "system.reg")) {
      return Status::failure("wineboot made no prefix: " + boot.err);
    }
  }
  return keeper_.start(wineCommand("cmd.exe"));
}

RunResult FreshPrefix::run(const std::vector<std::string>& argv,
                           std::chrono::milliseconds timeout) const {
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  return runProgram(wineCommand(argv[0], rest), timeout);
}

std::string FreshPrefix::serviceState(std::string* exitCode, const std::string& service) const {
  RunResult query = run({"sc", "query", service}, std::chrono::seconds(30));
  std::smatch m;
  if (exitCode != nullptr &&
      std::regex_search(query.out, m, std::regex(R"(SERVICE_EXIT_CODE\s*:\s*(\d+))"))) {
    *exitCode = m[1];
  }
  if (std::regex_search(query.out, m, std::regex(R"(STATE\s*:\s*\d+\s+(\w+))"))) return m[1];
  return "";
}

bool FreshPrefix::waitForServiceState(const std::string& state, std::chrono::milliseconds timeout,
                                      const std::string& service) const {
  return pollUntil([&] { return serviceState(nullptr, service) == state; }, timeout);
}

std::vector<pid_t> FreshPrefix::processes(const std::string& name) const {
  std::vector<pid_t> found;
  const std::string prefixVariable = "WINEPREFIX=" + root_.string();
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = readFile(entry.path() / "cmdline");
    if (command.find(name) == std::string::npos) continue;
    // Only this prefix's: other tests run Wine programs of the same names at the same time.
    const std::string environment = readFile(entry.path() / "environ");
    std::istringstream variables(environment);
    std::string variable;
    while (std::getline(variables, variable, '\0')) {
      if (variable == prefixVariable) {
        found.push_back(std::stoi(pid));
        break;
      }
    }
  }
  return found;
}

bool pollUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
