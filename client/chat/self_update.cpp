#include "self_update.h"

#include <cstdio>

#include "platform_name.h"

namespace {

std::string mebibytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// What a download of `offer` fetches, for people.
std::string downloadName(const UpdateOffer& offer) {
  return offer.setup ? setupFileName(offer.version) : "quorv-chat " + offer.version;
}

}  // namespace

void SelfUpdate::joined() {
  if (joinedBefore_) return;
  joinedBefore_ = true;
  if (stage_ != Stage::idle) return;
  stage_ = Stage::checking;
  job_ = UpdateJob::check;
}

void SelfUpdate::requested() {
  switch (stage_) {
    case Stage::idle:
      stage_ = Stage::checking;
      job_ = UpdateJob::check;
      asked_ = true;
      lines_.push_back("checking for an update");
      break;
    case Stage::checking:
      if (!asked_) lines_.push_back("checking for an update");
      asked_ = true;
      break;
    case Stage::offered:
      startDownload();
      break;
    case Stage::downloading:
      lines_.push_back("already downloading " + downloadName(offer_));
      break;
    case Stage::ready:
      break;
  }
}

void SelfUpdate::checked(const CheckResult& result) {
  if (stage_ != Stage::checking) return;
  const bool asked = asked_;
  asked_ = false;
  stage_ = Stage::idle;
  if (result.outcome == CheckOutcome::available || result.outcome == CheckOutcome::setupOffered) {
    offer_ = result.offer;
    stage_ = Stage::offered;
    if (asked) {
      // A setup.exe's download ends in the line that names it.
      if (!offer_.setup) lines_.push_back(result.line);
      startDownload();
    } else if (offer_.setup) {
      lines_.push_back(result.line + "; type /update to download it");
    } else {
      lines_.push_back(result.line + ": type /update to install it");
    }
    return;
  }
  // Unasked, only a newer version that this copy can't take is worth a word.
  if (asked || result.outcome == CheckOutcome::notReplaceable) lines_.push_back(result.line);
}

void SelfUpdate::startDownload() {
  stage_ = Stage::downloading;
  job_ = UpdateJob::download;
  progress_ = {};
}

void SelfUpdate::progressed(const DownloadProgress& progress) {
  if (stage_ == Stage::downloading) progress_ = progress;
}

void SelfUpdate::downloaded(const DownloadResult& result) {
  if (stage_ != Stage::downloading) return;
  lines_.push_back(result.line);
  // A setup.exe is the person's to run; only the program is handed over.
  if (result.ok && !result.setup) {
    stage_ = Stage::ready;
    readyFile_ = result.file;
  } else {
    stage_ = Stage::idle;
  }
}

UpdateJob SelfUpdate::takeJob() {
  const UpdateJob job = job_;
  job_ = UpdateJob::none;
  return job;
}

std::vector<std::string> SelfUpdate::takeLines() {
  std::vector<std::string> lines;
  lines.swap(lines_);
  return lines;
}

std::string SelfUpdate::note() const {
  if (stage_ == Stage::checking && asked_) return "checking";
  if (stage_ != Stage::downloading) return {};
  if (!progress_.total || *progress_.total == 0) {
    return progress_.received == 0 ? "update" : "update " + mebibytes(progress_.received);
  }
  return "update " + std::to_string(progress_.received * 100 / *progress_.total) + "%";
}
