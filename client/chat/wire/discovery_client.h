// Discovery from the client's side: ask on the network for servers and collect their answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery_socket.h"
#include "status.h"
#include "waitable.h"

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

// Asks every one of `targets` at `serverPort` kAskRounds times kAskInterval apart through
// `channel`, and collects answers for `listen` (from the first request), or only until the
// first answer when `firstOnly`. Never takes much longer than `listen`, however many datagrams
// arrive: each pass reads at most a bounded number before it looks at the clock, and at most
// kMaxServers are kept. Without `wait`, waits on the channel itself.
DiscoveryResult askForServers(DatagramChannel& channel, const std::vector<std::string>& targets,
                              uint16_t serverPort, std::chrono::milliseconds listen, bool firstOnly,
                              const DiscoveryWait& wait = {});

// Binds UDP 9001 with broadcast on and asks discoveryTargets() of this host's interfaces at
// port 9000 (askForServers).
DiscoveryResult discoverServers(std::chrono::milliseconds listen, bool firstOnly,
                                const DiscoveryWait& wait = {});
