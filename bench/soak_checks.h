// The churn soak's verdicts besides delivery: whether the relay came back to its idle state
// after the storm, and how long a well-behaved client waited between two lines.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

// What the soak watches of a process; -1 where a figure could not be read.
struct ProcessSample {
  int64_t threads = -1;
  int64_t descriptors = -1;
  int64_t residentKiB = -1;
};

ProcessSample sampleProcess(pid_t pid);

// Keeps the largest of each figure.
void notePeak(ProcessSample& peak, const ProcessSample& sample);

// Whether `after` is back at `baseline`: as many threads and descriptors, and resident memory
// grown by at most `rssSlackKiB` (the allocator keeps some of what the storm's threads freed,
// which is not a leak); a negative slack leaves memory out (a sanitizer's runtime holds freed
// memory on purpose). Names every figure that is not back.
Status backToBaseline(const ProcessSample& baseline, const ProcessSample& after,
                      int64_t rssSlackKiB);

// Whether resident memory grew again with every storm, the mark of a leak, as against memory
// that the allocator took once and keeps (its arenas, the threads' cached stacks): the growth
// from the end of the first storm to the end of the last may be at most `leakSlackKiB` for
// each storm in between. `afterStorms` holds the samples after each storm, in order.
Status noGrowthPerStorm(const std::vector<ProcessSample>& afterStorms, int64_t leakSlackKiB);

// The longest time a receiver went without a line, over a window of time: from the window's
// start to its first line, between lines, and from its last line to the window's end, so that
// a receiver starved at either end counts too.
struct LineGaps {
  uint64_t startNs = 0;
  std::vector<uint64_t> lastNs;  // per receiver
  uint64_t longestNs = 0;
  size_t longestReceiver = 0;
  uint64_t longestEndNs = 0;  // when the longest wait ended
};

void startGaps(LineGaps& gaps, size_t receivers, uint64_t startNs);
void noteLine(LineGaps& gaps, size_t receiver, uint64_t receivedNs);
void finishGaps(LineGaps& gaps, uint64_t endNs);
