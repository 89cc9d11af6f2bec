#include "latency_stats.h"

#include <algorithm>
#include <cmath>

namespace {

double nearestRank(const std::vector<uint64_t>& sorted, double percent) {
  size_t rank =
      static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
  if (rank == 0) rank = 1;
  return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

}  // namespace

LatencySummary summarizeLatency(std::vector<uint64_t>& samplesNs) {
  LatencySummary summary;
  summary.samples = samplesNs.size();
  if (samplesNs.empty()) return summary;
  std::sort(samplesNs.begin(), samplesNs.end());
  summary.p50Us = nearestRank(samplesNs, 50);
  summary.p99Us = nearestRank(samplesNs, 99);
  summary.maxUs = static_cast<double>(samplesNs.back()) / 1000.0;
  return summary;
}
