#include "path_latency.h"

#include <cstdio>

#include "latency_stats.h"

namespace {

constexpr std::array<const char*, 4> kPathKeys = {"tt", "tp", "pt", "pp"};

size_t pathIndex(Side from, Side to) {
  return (from == Side::page ? 2u : 0u) + (to == Side::page ? 1u : 0u);
}

}  // namespace

void PathLatency::add(Side from, Side to, int64_t latencyNs) {
  // Both clocks are the kernel's real-time clock: a negative latency is a clock step.
  samples_[pathIndex(from, to)].push_back(latencyNs > 0 ? static_cast<uint64_t>(latencyNs) : 0);
}

void PathLatency::clear() {
  for (auto& samples : samples_) samples.clear();
}

std::string PathLatency::figures() {
  std::array<LatencySummary, 4> summary;
  std::string out;
  char text[160];
  for (size_t i = 0; i < summary.size(); ++i) {
    summary[i] = summarizeLatency(samples_[i]);
    std::snprintf(text, sizeof text, " %s_samples=%zu %s_p50_us=%.1f %s_p99_us=%.1f %s_max_us=%.1f",
                  kPathKeys[i], summary[i].samples, kPathKeys[i], summary[i].p50Us, kPathKeys[i],
                  summary[i].p99Us, kPathKeys[i], summary[i].maxUs);
    out += text;
  }
  const LatencySummary& base = summary[0];
  for (size_t i = 1; i < summary.size(); ++i) {
    if (base.samples == 0 || summary[i].samples == 0) continue;
    std::snprintf(text, sizeof text, " added_%s_p50_us=%.1f added_%s_p99_us=%.1f", kPathKeys[i],
                  summary[i].p50Us - base.p50Us, kPathKeys[i], summary[i].p99Us - base.p99Us);
    out += text;
  }
  return out;
}
