// Latency by path through the room: a line from a raw TCP client ("terminal") or a WebSocket
// session ("page") to a raw client or a page. Terminal to terminal is the chat server alone;
// every other path crosses quorv-web once or twice. What the gateway adds on a path is the
// difference of its percentile and terminal to terminal's, over the same lines in the same run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class Side { terminal, page };

class PathLatency {
 public:
  void add(Side from, Side to, int64_t latencyNs);
  void clear();
  // " tt_samples=... tt_p50_us=... tt_p99_us=... tt_max_us=... tp_... pt_... pp_..." and the
  // added figures " added_tp_p50_us=... added_tp_p99_us=..." for tp, pt and pp.
  std::string figures();

 private:
  std::array<std::vector<uint64_t>, 4> samples_;
};
