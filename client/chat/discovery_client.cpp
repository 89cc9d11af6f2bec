#include "discovery_client.h"

#include <algorithm>

#include "chat_net.h"
#include "discovery_plan.h"

DiscoveryResult discoverServers(std::chrono::milliseconds listen, bool firstOnly,
                                const DiscoveryWait& wait) {
  using Clock = std::chrono::steady_clock;
  DiscoveryResult result;
  DiscoverySocket socket;
  // Bound before the first request leaves: an answer can come back at once.
  if (Status s = socket.open(kAnswerPort, result.portTaken); !s.ok()) {
    result.status = s;
    return result;
  }
  std::vector<std::string> broadcasts;
  // Without the interface list, the limited broadcast and loopback are still worth asking.
  (void)broadcastAddresses(broadcasts);
  result.asked = discoveryTargets(broadcasts);

  DiscoveredServers servers;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + listen;
  int roundsDone = 0;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (roundsDone < kAskRounds && now >= start + roundsDone * kAskInterval) {
      // A target that can't be reached (no route for a broadcast) is just not asked this time.
      for (const std::string& target : result.asked) {
        (void)socket.sendTo(target, kDiscoveryPort, kDiscoverRequest);
      }
      ++roundsDone;
    }
    ReceivedDatagram answer;
    while (socket.receive(answer)) {
      if (std::optional<std::string> server = serverFromAnswer(answer.payload, answer.from)) {
        servers.add(*server);
      }
    }
    if (firstOnly && !servers.list().empty()) break;
    const Clock::time_point after = Clock::now();
    if (after >= end) break;
    Clock::time_point until = end;
    if (roundsDone < kAskRounds) until = std::min(until, start + roundsDone * kAskInterval);
    const auto timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - after),
                                  std::chrono::milliseconds(0));
    if (wait) {
      if (!wait(socket.waitable(), timeout)) {
        result.abandoned = true;
        break;
      }
    } else {
      socket.waitReadable(timeout);
    }
  }
  result.servers = servers.list();
  return result;
}
