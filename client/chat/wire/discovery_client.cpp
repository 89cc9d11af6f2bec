#include "discovery_client.h"

#include <algorithm>

#include "discovery_plan.h"
#include "interfaces.h"

namespace {

// Datagrams read in one pass before the clock is looked at again: a flood on the answer port
// can't hold discovery past its time.
constexpr int kDatagramsPerPass = 64;

}  // namespace

DiscoveryResult askForServers(DatagramChannel& channel, const std::vector<std::string>& targets,
                              uint16_t serverPort, std::chrono::milliseconds listen, bool firstOnly,
                              const DiscoveryWait& wait) {
  using Clock = std::chrono::steady_clock;
  DiscoveryResult result;
  result.asked = targets;
  DiscoveredServers servers;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + listen;
  int roundsDone = 0;
  for (;;) {
    if (roundsDone < kAskRounds && Clock::now() >= start + roundsDone * kAskInterval) {
      // A target that can't be reached (no route for a broadcast) is just not asked this time.
      for (const std::string& target : targets) {
        (void)channel.sendTo(target, serverPort, kDiscoverRequest);
      }
      ++roundsDone;
    }
    ReceivedDatagram answer;
    const auto done = [&] { return firstOnly && !servers.list().empty(); };
    for (int i = 0; i < kDatagramsPerPass && !done() && channel.receive(answer); ++i) {
      if (std::optional<std::string> server = serverFromAnswer(answer.payload, answer.from)) {
        servers.add(*server);
      }
    }
    if (done()) break;
    const Clock::time_point now = Clock::now();
    if (now >= end || servers.full()) break;
    Clock::time_point until = end;
    if (roundsDone < kAskRounds) until = std::min(until, start + roundsDone * kAskInterval);
    const auto timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                                  std::chrono::milliseconds(0));
    if (wait) {
      if (!wait(channel.waitable(), timeout)) {
        result.abandoned = true;
        break;
      }
    } else {
      channel.waitReadable(timeout);
    }
  }
  result.servers = servers.list();
  return result;
}

DiscoveryResult discoverServers(std::chrono::milliseconds listen, bool firstOnly,
                                const DiscoveryWait& wait) {
  DiscoverySocket socket;
  // Bound before the first request leaves: an answer can come back at once.
  DiscoveryResult failed;
  if (Status s = socket.open(kAnswerPort, failed.portTaken); !s.ok()) {
    failed.status = s;
    return failed;
  }
  std::vector<NetworkInterface> interfaces;
  // Without the interface list, the limited broadcast and loopback are still worth asking.
  (void)listInterfaces(interfaces);
  return askForServers(socket, discoveryTargets(broadcastAddresses(interfaces)), kDiscoveryPort,
                       listen, firstOnly, wait);
}
