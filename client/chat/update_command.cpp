#include "update_command.h"

#include <chrono>
#include <memory>

#include "console.h"
#include "hand_over.h"
#include "interrupt_watch.h"
#include "platform_name.h"
#include "screen/safe_text.h"
#include "screen/terminal.h"
#include "update_files.h"
#include "update_work.h"

namespace {

using std::chrono::milliseconds;

// How often the wait for the work looks at Ctrl-C and the progress.
constexpr milliseconds kLookAgain{100};
// How long a stop waits for a download to delete what it had written.
constexpr milliseconds kStopWait{5000};

// Text that the update source had a say in (an HTTP reason phrase, say) never reaches a
// terminal as control sequences.
std::string shown(const std::string& line) {
  return Terminal::outputIsTerminal() ? safeForTerminal(line) : line;
}

void say(const std::string& line) { printLine(shown(line)); }

void complain(const std::string& line) {
  printLine("quorv-chat: " + safeForTerminal(line), ConsoleStream::err);
}

// Progress in quarters, so that a log stays short.
class QuarterProgress {
 public:
  // `what`: "quorv-chat 1.1.0", "quorv-1.1.0-setup.exe".
  explicit QuarterProgress(std::string what) : what_(std::move(what)) {}

  void show(const DownloadProgress& progress) {
    if (!progress.total || *progress.total == 0) return;
    const int quarter = static_cast<int>(progress.received * 4 / *progress.total);
    if (quarter <= shown_) return;
    shown_ = quarter;
    say("downloading " + what_ + ": " + std::to_string(quarter * 25) + "%");
  }

 private:
  std::string what_;
  int shown_ = 0;
};

// Waits for the work's outcome, showing its progress; nullopt when it was interrupted (the work
// stopped then, and its file deleted).
std::optional<UpdateWork::Report> outcome(UpdateWork& work, const InterruptWatch& watch,
                                          QuarterProgress* progress) {
  for (;;) {
    const bool ended = work.wait(kLookAgain);
    UpdateWork::Report report = work.take();
    if (progress && report.progress) progress->show(*report.progress);
    if (ended) return report;
    if (watch.interrupted()) {
      work.stop();
      work.wait(kStopWait);
      return std::nullopt;
    }
  }
}

int interrupted(InterruptWatch& watch) {
  complain("the update was interrupted; nothing was replaced");
  watch.endByIt();
  return 1;
}

}  // namespace

int runUpdateCommand(const UpdateSettings& settings) {
  std::string file;
  {
    InterruptWatch watch;
    const std::unique_ptr<UpdateWork> check = UpdateWork::check(settings);
    const std::optional<UpdateWork::Report> checked = outcome(*check, watch, nullptr);
    if (!checked) return interrupted(watch);
    const CheckResult& result = *checked->checked;
    switch (result.outcome) {
      case CheckOutcome::available:
        say(result.line);
        break;
      case CheckOutcome::setupOffered:
        break;  // the download's line says it, naming the checked setup.exe
      case CheckOutcome::upToDate:
        say(result.line);
        return 0;
      default:
        complain(result.line);
        return 1;
    }

    const UpdateOffer& offer = result.offer;
    QuarterProgress progress(offer.setup ? setupFileName(offer.version)
                                         : "quorv-chat " + offer.version);
    const std::unique_ptr<UpdateWork> download = UpdateWork::download(settings, offer);
    const std::optional<UpdateWork::Report> downloaded = outcome(*download, watch, &progress);
    if (!downloaded) return interrupted(watch);
    const DownloadResult& got = *downloaded->downloaded;
    // A copy that setup.exe installed is not updated here, as before: what to run instead is
    // the line that ends the run.
    if (!got.ok || got.setup) {
      complain(got.line);
      return 1;
    }
    say(got.line);
    file = got.file;
  }
  int newProgramStatus = 1;
  // Updated: whatever the new program's own end, the update did what was asked.
  return handOverUpdate(settings, file, newProgramStatus) ? 0 : 1;
}

bool handOverUpdate(const UpdateSettings& settings, const std::string& file, int& exitStatus) {
  const std::string updater = updaterBeside(settings.programPath);
  say("handing over to " + updater + ", which puts the new version in place of " +
      settings.programPath + " and starts it");
  const Status handed = handOverToUpdater(updater, file, settings.programPath, exitStatus);
  if (handed.ok()) return true;
  deleteFileIfThere(file);
  complain(handed.error);
  return false;
}
