#include "soak_checks.h"

#include <algorithm>

#include "proc_stats.h"

ProcessSample sampleProcess(pid_t pid) {
  return ProcessSample{threadCount(pid), openDescriptors(pid), residentKiB(pid)};
}

void notePeak(ProcessSample& peak, const ProcessSample& sample) {
  peak.threads = std::max(peak.threads, sample.threads);
  peak.descriptors = std::max(peak.descriptors, sample.descriptors);
  peak.residentKiB = std::max(peak.residentKiB, sample.residentKiB);
}

Status backToBaseline(const ProcessSample& baseline, const ProcessSample& after,
                      int64_t rssSlackKiB) {
  std::string faults;
  auto fault = [&faults](const std::string& text) {
    faults += (faults.empty() ? "" : "; ") + text;
  };
  auto compare = [&](const char* what, int64_t before, int64_t now) {
    if (before < 0 || now < 0) {
      fault(std::string(what) + " unreadable");
    } else if (now != before) {
      fault(std::string(what) + " " + std::to_string(now) + ", at idle " + std::to_string(before));
    }
  };
  compare("threads", baseline.threads, after.threads);
  compare("descriptors", baseline.descriptors, after.descriptors);
  if (rssSlackKiB < 0) {
    // not compared
  } else if (baseline.residentKiB < 0 || after.residentKiB < 0) {
    fault("resident memory unreadable");
  } else if (after.residentKiB > baseline.residentKiB + rssSlackKiB) {
    fault("resident memory " + std::to_string(after.residentKiB) + " KiB, at idle " +
          std::to_string(baseline.residentKiB) + " KiB (" + std::to_string(rssSlackKiB) +
          " KiB of growth allowed)");
  }
  return faults.empty() ? Status::success() : Status::failure(faults);
}

Status noGrowthPerStorm(const std::vector<ProcessSample>& afterStorms, int64_t leakSlackKiB) {
  if (afterStorms.size() < 2) return Status::success();
  const int64_t first = afterStorms.front().residentKiB;
  const int64_t last = afterStorms.back().residentKiB;
  if (first < 0 || last < 0) return Status::failure("resident memory unreadable");
  const auto storms = static_cast<int64_t>(afterStorms.size() - 1);
  if (last - first <= leakSlackKiB * storms) return Status::success();
  std::string trail;
  for (const ProcessSample& sample : afterStorms) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on "" + a string (-Wrestrict, GCC
    // bug 105329).
    if (!trail.empty()) trail.append(", ");
    trail.append(std::to_string(sample.residentKiB));
  }
  return Status::failure("resident memory grew by " + std::to_string(last - first) + " KiB over " +
                         std::to_string(storms) + " more storms (" + trail + " KiB after each; " +
                         std::to_string(leakSlackKiB) + " KiB a storm allowed)");
}

void startGaps(LineGaps& gaps, size_t receivers, uint64_t startNs) {
  gaps = LineGaps{};
  gaps.startNs = startNs;
  gaps.lastNs.assign(receivers, startNs);
}

void noteLine(LineGaps& gaps, size_t receiver, uint64_t receivedNs) {
  if (receiver >= gaps.lastNs.size() || receivedNs < gaps.lastNs[receiver]) return;
  uint64_t gap = receivedNs - gaps.lastNs[receiver];
  if (gap > gaps.longestNs) {
    gaps.longestNs = gap;
    gaps.longestReceiver = receiver;
    gaps.longestEndNs = receivedNs;
  }
  gaps.lastNs[receiver] = receivedNs;
}

void finishGaps(LineGaps& gaps, uint64_t endNs) {
  for (size_t receiver = 0; receiver < gaps.lastNs.size(); ++receiver) {
    noteLine(gaps, receiver, endNs);
  }
}
