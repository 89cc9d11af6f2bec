// quorv-chat's self-update on a thread of its own, so that what the person sees goes on
// meanwhile: the check or the download (update_client.h), whose progress and outcome the
// caller takes when it looks. Stopping is asked for, never waited for unless the caller
// chooses to: a name lookup can't be cut short, and nobody should wait for one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update_client.h"

class UpdateWork {
 public:
  struct Report {
    std::optional<DownloadProgress> progress;  // the latest since the last look
    std::optional<CheckResult> checked;
    // The download's outcome; when ok, its file is the taker's from then on.
    std::optional<DownloadResult> downloaded;
  };

  static std::unique_ptr<UpdateWork> check(const UpdateSettings& settings);
  static std::unique_ptr<UpdateWork> download(const UpdateSettings& settings,
                                              const UpdateOffer& offer);

  UpdateWork(const UpdateWork&) = delete;
  UpdateWork& operator=(const UpdateWork&) = delete;
  // Asks the work to stop and leaves it to end alone. A download then leaves no file, and a
  // downloaded file that was never taken is deleted, now or when the work ends.
  ~UpdateWork();

  // What happened since the last look; the outcome comes once.
  Report take();
  // Waits up to `time` for the work to end; true once it has (its outcome may have been taken).
  bool wait(std::chrono::milliseconds time);
  // Asks the work to stop (a download deletes what it has written); wait() tells when it has.
  void stop();

 private:
  struct Shared;
  explicit UpdateWork(std::shared_ptr<Shared> shared);
  // Runs `work` on a thread of its own. Whatever escapes it (memory running out, say) ends it
  // as a failure that `failed` makes its outcome; so does a thread that can't be started.
  static void start(const std::shared_ptr<Shared>& shared, std::function<void(Shared&)> work,
                    std::function<void(Shared&, const std::string&)> failed);

  std::shared_ptr<Shared> shared_;
};
