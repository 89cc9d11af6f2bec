// The load generator's churn soak: well-behaved clients chat while hostile ones cycle beside
// them (churn.h), and afterwards the relay must be back to where it was before the storm.
#include <algorithm>
#include <cstdio>
#include <string>

#include "loadgen_run.h"

namespace loadgen {

namespace {

// Every 10 s of a storm, one line on standard error, so that a long soak can be followed and a
// trouble placed in time.
void reportProgress(Run& run, uint64_t now) {
  ProcessSample server = run.options.pid ? sampleProcess(run.options.pid) : ProcessSample{};
  uint64_t expected = expectedFor(run);
  std::fprintf(
      stderr,
      "progress: %.0f s, hostile open %zu, server threads %lld descriptors %lld rss %lld "
      "KiB, lines delivered %llu, still owed %llu\n",
      static_cast<double>(now - run.stormStartNs) / 1e9, run.churn.open,
      static_cast<long long>(server.threads), static_cast<long long>(server.descriptors),
      static_cast<long long>(server.residentKiB), static_cast<unsigned long long>(run.delivered),
      static_cast<unsigned long long>(expected > run.delivered ? expected - run.delivered : 0));
  run.nextProgressNs = now + 10'000'000'000u;
}

std::string describeSample(const char* prefix, const ProcessSample& sample) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely on " " + std::string(prefix) here
  // (-Wrestrict, GCC bug 105329).
  std::string text;
  const auto field = [&](const char* name, const std::string& value) {
    text.append(" ").append(prefix).append(name).append(value);
  };
  field("_threads=", std::to_string(sample.threads));
  field("_fds=", std::to_string(sample.descriptors));
  field("_rss_kib=", std::to_string(sample.residentKiB));
  return text;
}

}  // namespace

uint64_t stormTick(Run& run, uint64_t now, uint64_t endNs) {
  if (!run.storm) return ~uint64_t{0};
  if (now >= endNs) {
    stopChurn(run.churn);
    finishGaps(run.gaps, endNs);
    run.storm = false;
    run.stormEndNs = now;
    return ~uint64_t{0};
  }
  if (now >= run.nextSampleNs) {
    if (run.options.pid) notePeak(run.peak, sampleProcess(run.options.pid));
    if (run.options.helperPid) notePeak(run.helperPeak, sampleProcess(run.options.helperPid));
    run.nextSampleNs = now + 250'000'000u;
  }
  if (now >= run.nextProgressNs) reportProgress(run, now);
  return std::min({churnTick(run.churn, now), run.nextSampleNs, run.nextProgressNs, endNs});
}

namespace {

// Waits up to --recover s after a storm for the relay to be back at `baseline` (threads,
// descriptors, memory within --rss-slack) and the helper to hold no more descriptors than
// before; `after` and `helperAfter` are the last samples. Sets `recoverMs` when it is back.
Status awaitIdle(Run& run, const ProcessSample& baseline, const ProcessSample& helperBaseline,
                 ProcessSample& after, ProcessSample& helperAfter, int64_t& recoverMs) {
  const LoadgenOptions& o = run.options;
  uint64_t recoverEnd = run.stormEndNs + static_cast<uint64_t>(o.recover * 1e9);
  Status idle = Status::failure("no process to watch (--pid)");
  recoverMs = -1;
  while (o.pid) {
    after = sampleProcess(o.pid);
    idle = backToBaseline(baseline, after, o.rssSlackKiB);
    // The helper serves other processes too, whose descriptors come and go: it must only not
    // hold more than before.
    if (o.helperPid) helperAfter = sampleProcess(o.helperPid);
    if (idle.ok() && o.helperPid && helperAfter.descriptors > helperBaseline.descriptors) {
      idle = Status::failure("helper descriptors " + std::to_string(helperAfter.descriptors) +
                             ", at idle " + std::to_string(helperBaseline.descriptors));
    }
    uint64_t now = nowNs();
    if (idle.ok()) {
      recoverMs = static_cast<int64_t>((now - run.stormEndNs) / 1'000'000u);
      break;
    }
    if (now >= recoverEnd) break;
    poll(run, 100);
  }
  return idle;
}

}  // namespace

// Well-behaved clients chat while hostile ones cycle, in --storms storms one after another;
// after each, every line must have arrived once and in order, and the relay must be back to
// the threads, descriptors and memory it had before the first storm within --recover s; over
// all of them no client may have waited longer than --max-gap for a line, and memory may not
// have grown again with every storm (a leak). Exit status: as reportPhase, or 5 when the relay
// did not come back to idle or grew with every storm, 6 when a client waited too long.
int soakRun(Run& run, std::string& result) {
  const LoadgenOptions& o = run.options;
  uint64_t doneNs = 0;
  if (Status status = connectClients(run, run.clients.size(), doneNs); !status.ok()) {
    std::fprintf(stderr, "loadgen: connecting failed after %zu joined: %s\n", run.joined,
                 status.error.c_str());
    result = " status=connect_failed joined=" + std::to_string(run.joined) + result;
    return 2;
  }
  settle(run, 300);
  ProcessSample baseline = o.pid ? sampleProcess(o.pid) : ProcessSample{};
  ProcessSample helperBaseline = o.helperPid ? sampleProcess(o.helperPid) : ProcessSample{};
  run.peak = baseline;
  run.helperPeak = helperBaseline;

  int exitCode = 0;
  Status idle = Status::success();
  LineGaps worst;
  uint64_t worstAtNs = 0;  // how far into the soak the longest wait ended
  uint64_t soakStart = nowNs();
  std::vector<ProcessSample> afterStorms;
  ProcessSample after, helperAfter;
  int64_t recoverMs = -1;
  std::string storms;
  for (size_t storm = 0; storm < o.phases.size(); ++storm) {
    uint64_t start = nowNs();
    if (storm == 0) {
      startChurn(run.churn, o.churn, run.epoll, o.seed + 1, start);
    } else {
      resumeChurn(run.churn, start);
    }
    startGaps(run.gaps, run.clients.size(), start);
    run.storm = true;
    run.nextSampleNs = start;
    run.stormStartNs = start;
    run.nextProgressNs = start + 10'000'000'000u;
    exitCode = reportPhase(run, storm, result);
    if (run.storm) stormTick(run, nowNs(), nowNs());  // the traffic ended early: end the storm
    if (run.gaps.longestNs >= worst.longestNs) {
      worst = run.gaps;
      worstAtNs = std::max(run.gaps.longestEndNs, soakStart) - soakStart;
    }

    // Back to idle: the hostile clients are gone; the chatting ones stay connected.
    idle = awaitIdle(run, baseline, helperBaseline, after, helperAfter, recoverMs);
    if (o.pid) {
      afterStorms.push_back(after);
      // Appended piece by piece, for GCC 12's false -Wrestrict at -O3 (see describeSample).
      if (!storms.empty()) storms.push_back(',');
      storms.append(std::to_string(after.residentKiB));
    }
    if (o.pid && !idle.ok()) {
      std::fprintf(stderr, "loadgen: not back to idle %.1f s after storm %zu: %s\n", o.recover,
                   storm + 1, idle.error.c_str());
    }
    // The hostile clients' handlers have ended: whatever they relayed last is on its way.
    settle(run, 200);
    if (exitCode != 0 || (o.pid && !idle.ok())) break;
  }
  if (o.pid && o.rssSlackKiB >= 0 && idle.ok() && exitCode == 0) {
    idle = noGrowthPerStorm(afterStorms, o.leakSlackKiB);
    if (!idle.ok()) std::fprintf(stderr, "loadgen: %s\n", idle.error.c_str());
  }

  char text[320];
  std::snprintf(text, sizeof text,
                " soak_s=%.0f storms=%zu longest_gap_ms=%.0f longest_gap_at_s=%.1f"
                " hostile_relayed=%llu recover_ms=%lld",
                o.soak, afterStorms.empty() ? o.phases.size() : afterStorms.size(),
                static_cast<double>(worst.longestNs) / 1e6, static_cast<double>(worstAtNs) / 1e9,
                static_cast<unsigned long long>(run.hostileRelayed),
                static_cast<long long>(recoverMs));
  result += text + describeChurn(run.churn);
  result += describeSample("base", baseline) + describeSample("peak", run.peak) +
            describeSample("after", after);
  if (o.pid) result += " after_each_rss_kib=" + storms;
  if (o.helperPid) {
    result += describeSample("helper_base", helperBaseline) +
              describeSample("helper_peak", run.helperPeak) +
              describeSample("helper_after", helperAfter);
  }

  const char* status = exitCode == 0 ? "ok" : exitCode == 3 ? "timeout" : "failed";
  if (exitCode == 0 && run.hostileRelayed != 0) {
    std::fprintf(stderr, "loadgen: %llu lines with hostile bytes reached well-behaved clients\n",
                 static_cast<unsigned long long>(run.hostileRelayed));
    exitCode = 1;
    status = "failed";
  }
  if (exitCode == 0 && o.pid && !idle.ok()) {
    exitCode = 5;
    status = "not_idle";
  }
  if (exitCode == 0 && o.maxGap > 0 && static_cast<double>(worst.longestNs) > o.maxGap * 1e9) {
    std::fprintf(stderr, "loadgen: client %zu waited %.1f s for a line (at most %.1f s allowed)\n",
                 worst.longestReceiver, static_cast<double>(worst.longestNs) / 1e9, o.maxGap);
    exitCode = 6;
    status = "long_wait";
  }
  result = " status=" + std::string(status) + result;
  return exitCode;
}

}  // namespace loadgen
