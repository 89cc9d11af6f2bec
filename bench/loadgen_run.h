// What the load generator's traffic loop (loadgen.cpp) and its churn soak (soak_run.cpp) share:
// the run's state, its clients, and the steps of the loop that the soak drives.
#pragma once

#include <sys/epoll.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "churn.h"
#include "delivery_check.h"
#include "loadgen_options.h"
#include "proc_stats.h"
#include "soak_checks.h"

namespace loadgen {

// CLOCK_MONOTONIC in nanoseconds.
uint64_t nowNs();

enum class ClientState { unused, connecting, naming, joined, closed };

struct Client {
  int fd = -1;
  ClientState state = ClientState::unused;
  std::string name;   // quorv: from the name announcement
  std::string carry;  // bytes of a line whose line feed has not arrived yet
  std::string out;    // bytes not yet taken by the socket
  size_t outPos = 0;
  bool wantWrite = false;
};

struct Sender {
  size_t client = 0;
  uint64_t sent = 0;  // lines handed to `out`
  uint64_t target = 0;
  uint64_t nextNs = 0;  // fixed rate and probe: when the next line is due
  bool probe = false;
};

struct Run {
  LoadgenOptions options;
  int epoll = -1;
  int timer = -1;
  std::vector<Client> clients;
  size_t started = 0, joined = 0, closed = 0, pending = 0;
  size_t peakJoined = 0;
  uint64_t lastJoinNs = 0;
  uint64_t lastByteNs = 0;
  std::string connectFailure;

  bool traffic = false;
  std::vector<Sender> senders;
  DeliveryCheck check;
  uint64_t delivered = 0;
  uint64_t damaged = 0;
  uint64_t firstSendNs = 0, lastDeliveryNs = 0;
  std::vector<uint64_t> latencies;
  bool stampAll = false;  // every line is a latency sample, not only the prober's
  std::mt19937_64 random;

  // The churn soak (soakRun), while its storm lasts.
  bool storm = false;
  Churn churn;
  LineGaps gaps;
  uint64_t stormEndNs = 0;
  uint64_t hostileRelayed = 0;  // lines at well-behaved clients that carry hostile bytes
  ProcessSample peak, helperPeak;
  uint64_t nextSampleNs = 0;
  uint64_t stormStartNs = 0, nextProgressNs = 0;
};

// Waits up to `timeoutMs` for events and handles them.
void poll(Run& run, int timeoutMs);
// Connects clients until `target` have joined; stops early, with a reason, when the relay refuses
// or drops connections or stops making progress.
Status connectClients(Run& run, size_t target, uint64_t& doneNs);
// Reads until nothing has arrived for `quietMs`.
void settle(Run& run, int quietMs);
// The deliveries owed for the lines sent so far.
uint64_t expectedFor(const Run& run);
// Runs phase `index` and appends its figures; 0, 1 for a failed delivery check, 3 for a time-out.
int reportPhase(Run& run, size_t index, std::string& result);

// The storm's share of the traffic loop (soak_run.cpp): hostile clients started and ended, the
// relay sampled for its peaks; at `endNs` the storm ends. Returns when it next has something to
// do.
uint64_t stormTick(Run& run, uint64_t now, uint64_t endNs);
// The churn soak (--soak): see soak_run.cpp.
int soakRun(Run& run, std::string& result);

}  // namespace loadgen
