// Percentiles of latency samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct LatencySummary {
  size_t samples = 0;
  double p50Us = 0, p99Us = 0, maxUs = 0;
};

// Sorts `samplesNs` in place. Percentiles are nearest-rank: the p-th percentile is the smallest
// sample that at least p percent of the samples do not exceed.
LatencySummary summarizeLatency(std::vector<uint64_t>& samplesNs);
