// Discovery from the client's side: ask on the network for servers and collect their answers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "status.h"
#include "terminal.h"  // Waitable

struct DiscoveryResult {
  Status status;                     // a failure: nothing could be asked (its text says why)
  bool portTaken = false;            // ... because UDP port 9001 is taken on this host
  bool abandoned = false;            // the caller's wait said stop
  std::vector<std::string> servers;  // in the order they answered, each once
  std::vector<std::string> asked;    // where the requests went
};

// Waits up to the given time for the Waitable (the discovery socket); false abandons the
// discovery. Interactive mode waits on its terminal here, so keys keep working meanwhile.
using DiscoveryWait = std::function<bool(Waitable, std::chrono::milliseconds)>;

// Binds UDP 9001 with broadcast on, asks every target of discoveryTargets() kAskRounds times
// kAskInterval apart, and collects answers for `listen` (from the first request), or only until
// the first answer when `firstOnly`. Never waits longer than `listen`. Without `wait`, waits on
// the socket itself.
DiscoveryResult discoverServers(std::chrono::milliseconds listen, bool firstOnly,
                                const DiscoveryWait& wait = {});
