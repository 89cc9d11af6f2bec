// A stand-in for quorv-chat in the update tests: it updates itself with the update library
// exactly as quorv-chat's --update does, and, started without arguments (as quorv-updater
// starts the new program), says which version it is and whether it owns the terminal, then
// echoes what it reads until "quit" or the end of its input.
//
//   update_driver --update [--update-from URL] [--linger-ms N] [SERVER]
//   update_driver
//
// --linger-ms keeps the old program running that long after the hand-over (Windows), so that
// quorv-updater has to wait for the program file.
#include <charconv>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "driver_terminal.h"
#include "driver_version.h"
#include "hand_over.h"
#include "platform_name.h"
#include "update_client.h"
#include "update_files.h"
#include "update_key.h"

namespace {

std::string name() { return "update-driver " + std::string(driverVersion()); }

int echo() {
  printLine(name() + " running (" + terminalOwnership() + ")");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    printLine(std::string(driverVersion()) + " got: " + line);
  }
  printLine(name() + " ends");
  return 0;
}

// Progress in quarters, so that the output stays short.
void reportProgress(const DownloadProgress& progress, int& reported) {
  if (!progress.total || *progress.total == 0) return;
  const int quarter = static_cast<int>(progress.received * 4 / *progress.total);
  if (quarter <= reported) return;
  reported = quarter;
  printLine("downloading: " + std::to_string(quarter * 25) + "%");
}

int update(const std::string& server, const std::string& updateFrom, int lingerMs) {
  UpdateSettings settings;
  if (!updateFrom.empty()) {
    const Status parsed = parseUpdateSource(updateFrom, settings.source);
    if (!parsed.ok()) {
      printLine(parsed.error, ConsoleStream::err);
      return 2;
    }
  } else {
    settings.source = defaultUpdateSource(server);
  }
  settings.runningVersion = std::string(driverVersion());
  settings.publicKey = std::string(builtInUpdateKey());
  settings.platform = std::string(thisPlatformName());
  if (const Status found = ownProgramPath(settings.programPath); !found.ok()) {
    printLine(found.error);
    return 1;
  }

  const CheckResult checked = checkForUpdate(settings, {});
  printLine(checked.line);
  if (checked.outcome == CheckOutcome::upToDate) return 0;
  if (checked.outcome != CheckOutcome::available) return 1;

  int reported = 0;
  const DownloadResult downloaded = downloadUpdate(
      settings, checked.offer,
      [&reported](const DownloadProgress& progress) { reportProgress(progress, reported); }, {});
  printLine(downloaded.line);
  if (!downloaded.ok) return 1;

  const std::string updater = updaterBeside(settings.programPath);
  printLine("handing over to " + updater);
  int exitStatus = 1;
  const Status handed =
      handOverToUpdater(updater, downloaded.file, settings.programPath, exitStatus);
  if (!handed.ok()) {
    deleteFileIfThere(downloaded.file);
    printLine(handed.error);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return echo();
  bool updating = false;
  std::string updateFrom;
  std::string server;
  int lingerMs = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--update") {
      updating = true;
    } else if (args[i] == "--update-from" && i + 1 < args.size()) {
      updateFrom = args[++i];
    } else if (args[i] == "--linger-ms" && i + 1 < args.size()) {
      const std::string& text = args[++i];
      std::from_chars(text.data(), text.data() + text.size(), lingerMs);
    } else if (args[i] == "--version") {
      printLine(name());
      return 0;
    } else if (!args[i].starts_with("--") && server.empty()) {
      server = args[i];
    } else {
      printLine("update_driver: unknown argument " + args[i], ConsoleStream::err);
      return 2;
    }
  }
  if (!updating || (server.empty() && updateFrom.empty())) {
    printLine("usage: update_driver --update [--update-from URL] [--linger-ms N] [SERVER]",
              ConsoleStream::err);
    return 2;
  }
  printLine(name());
  return update(server, updateFrom, lingerMs);
}
