// The load generator's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "churn.h"
#include "status.h"

enum class Protocol {
  quorv,  // "[USERNAME]" first, own "[SYSTEM]... joined" marks the join, senders get "[SELF]"
  ncat,   // "<announce> ... is connected as <userN>." marks the join, no self echo
};

// One stretch of traffic. Phases run one after another on the same connected clients, each
// checked and reported on its own.
struct Phase {
  uint64_t lines = 0;    // M per sender at full speed (when rate is 0)
  double rate = 0;       // lines/s of all senders together; 0 is full speed
  double duration = 5;   // seconds of sending, at a fixed rate
  double probeRate = 0;  // Poisson probes per second from a client of its own
};

struct LoadgenOptions {
  uint16_t port = 8000;  // on 127.0.0.1, where every relay under test listens
  size_t clients = 10;
  size_t senders = 0;  // K: clients 0..K-1 send
  std::vector<Phase> phases;
  Protocol protocol = Protocol::quorv;
  double timeout = 60;              // seconds for each phase before giving up
  int pid = 0;                      // the relay under test, for memory and CPU figures
  bool idle = false;                // connect and hold only
  std::vector<size_t> checkpoints;  // idle: client counts at which memory is read
  size_t connectWindow = 64;        // connections started but not yet joined, at most
  size_t lineBytes = 40;
  uint64_t seed = 1;  // of the Poisson moments and the hostile clients' timing

  // The churn soak: for `soak` seconds every client chats at `rate` lines/s in all while
  // hostile clients cycle (churn.h), in `storms` storms of equal length; after each the relay
  // must come back to its idle state.
  double soak = 0;
  size_t storms = 1;
  ChurnOptions churn;
  double maxGap = 0;           // seconds a client may wait for a line; 0: only reported
  double recover = 5;          // seconds allowed to come back to idle after the storm
  int64_t rssSlackKiB = 8192;  // growth of resident memory still counted as idle; < 0: any
  // Growth of resident memory from the first storm's end to the last's, per storm in between:
  // what an allocator keeps it keeps once, while a leak grows again with every storm. Not
  // checked when memory is not (rssSlackKiB < 0).
  int64_t leakSlackKiB = 512;
  int helperPid = 0;  // a process that must not hold more descriptors after (a wineserver)
};

Status parseLoadgenOptions(int argc, char** argv, LoadgenOptions& options);

extern const char* const kLoadgenUsage;
