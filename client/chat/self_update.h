// The self-update in interactive mode, as a plain state machine: the session's events in (the
// first join, /update, the outcomes of the loop's work); the work to start, the lines for
// people and the input row's note out. No thread or network of its own: session_loop.cpp does
// the work (update_work.h), and the tests drive it alone.
//
//   idle ──join (once)──> checking (in the background, quietly) ──available──> offered
//   idle / offered ──/update──> checking (asked) / downloading ──ok──> ready (hand over)
//
// A background check says something only when a newer version is there ("… is available: type
// /update to install it", or why this copy can't take it); a source that doesn't answer,
// refuses or offers nothing newer is left unsaid. What the person asked for with /update is
// always answered, in one line. A failed download goes back to idle: nothing was replaced, and
// the next /update checks afresh. A copy that setup.exe installed is offered the new release's
// setup.exe instead ("…: run the new release's setup.exe instead; type /update to download
// it"): only /update downloads it, and its line then names the checked copy to run; it goes
// back to idle, as nothing is handed over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update_client.h"

enum class UpdateJob { none, check, download };

class SelfUpdate {
 public:
  // --- Events ---------------------------------------------------------------------------------
  void joined();     // in the room; the first time, the background check is due
  void requested();  // /update
  void checked(const CheckResult& result);
  void progressed(const DownloadProgress& progress);
  void downloaded(const DownloadResult& result);

  // --- What the loop does about them ------------------------------------------------------------
  // The work due now, once: a check, or the download of offer().
  UpdateJob takeJob();
  const UpdateOffer& offer() const { return offer_; }
  // The lines for people since the last call.
  std::vector<std::string> takeLines();
  // For the input row while work that the person asked for runs: "checking", "update 45%",
  // "update 1.5 MiB" (no length known); empty otherwise.
  std::string note() const;
  // Downloaded and checked: the file to hand over to quorv-updater; empty until then.
  const std::string& readyFile() const { return readyFile_; }
  bool working() const { return stage_ == Stage::checking || stage_ == Stage::downloading; }

 private:
  enum class Stage { idle, checking, offered, downloading, ready };

  void startDownload();

  Stage stage_ = Stage::idle;
  bool joinedBefore_ = false;
  bool asked_ = false;  // the check under way answers /update
  UpdateJob job_ = UpdateJob::none;
  UpdateOffer offer_;
  DownloadProgress progress_;
  std::string readyFile_;
  std::vector<std::string> lines_;
};
