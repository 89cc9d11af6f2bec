#include "update_work.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

struct UpdateWork::Shared {
  std::mutex mu;
  std::condition_variable changed;
  std::stop_source stop;
  Report report;
  bool done = false;
  bool abandoned = false;  // the owner is gone: nobody will take a downloaded file

  // The end of the work, on its thread.
  void finish(std::optional<CheckResult> checked, std::optional<DownloadResult> downloaded) {
    DownloadResult orphan;
    {
      const std::lock_guard lock(mu);
      if (abandoned && downloaded && downloaded->ok) orphan = *downloaded;
      report.checked = std::move(checked);
      report.downloaded = std::move(downloaded);
      done = true;
      changed.notify_all();
    }
    discardDownload(orphan);
  }
};

void UpdateWork::start(const std::shared_ptr<Shared>& shared, std::function<void(Shared&)> work,
                       std::function<void(Shared&, const std::string&)> failed) {
  auto run = [shared, work = std::move(work), failed]() noexcept {
    try {
      work(*shared);
    } catch (const std::exception& e) {
      failed(*shared, e.what());
    }
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception& e) {
    failed(*shared, std::string("cannot start: ") + e.what());
  }
}

UpdateWork::UpdateWork(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::unique_ptr<UpdateWork> UpdateWork::check(const UpdateSettings& settings) {
  auto shared = std::make_shared<Shared>();
  start(
      shared,
      [settings](Shared& s) {
        s.finish(checkForUpdate(settings, s.stop.get_token()), std::nullopt);
      },
      [](Shared& s, const std::string& why) {
        CheckResult failed;
        failed.outcome = CheckOutcome::noSource;
        failed.line = "the update check failed: " + why;
        s.finish(std::move(failed), std::nullopt);
      });
  return std::unique_ptr<UpdateWork>(new UpdateWork(std::move(shared)));
}

std::unique_ptr<UpdateWork> UpdateWork::download(const UpdateSettings& settings,
                                                 const UpdateOffer& offer) {
  auto shared = std::make_shared<Shared>();
  start(
      shared,
      [settings, offer](Shared& s) {
        const auto progress = [&s](const DownloadProgress& p) {
          const std::lock_guard lock(s.mu);
          s.report.progress = p;
        };
        s.finish(std::nullopt, downloadUpdate(settings, offer, progress, s.stop.get_token()));
      },
      [](Shared& s, const std::string& why) {
        // The download's own file went with the unwinding.
        DownloadResult failed;
        failed.line = "the download failed: " + why;
        s.finish(std::nullopt, std::move(failed));
      });
  return std::unique_ptr<UpdateWork>(new UpdateWork(std::move(shared)));
}

UpdateWork::~UpdateWork() {
  DownloadResult untaken;
  {
    const std::lock_guard lock(shared_->mu);
    shared_->abandoned = true;
    const std::optional<DownloadResult>& downloaded = shared_->report.downloaded;
    if (downloaded && downloaded->ok) untaken = *downloaded;
  }
  shared_->stop.request_stop();
  discardDownload(untaken);
}

UpdateWork::Report UpdateWork::take() {
  const std::lock_guard lock(shared_->mu);
  Report taken = std::move(shared_->report);
  shared_->report = {};
  return taken;
}

bool UpdateWork::wait(std::chrono::milliseconds time) {
  std::unique_lock lock(shared_->mu);
  return shared_->changed.wait_for(lock, time, [this] { return shared_->done; });
}

void UpdateWork::stop() { shared_->stop.request_stop(); }
