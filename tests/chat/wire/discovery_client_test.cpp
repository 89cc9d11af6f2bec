// Discovery's asking and listening over a stand-in channel: however fast datagrams arrive,
// discovery ends at its time, and it keeps a bounded list.
#include "wire/discovery_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "wire/discovery_plan.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Always has another datagram: a flood on the answer port. Each answer names a new server
// unless `junk`.
class Flood : public DatagramChannel {
 public:
  explicit Flood(bool junk) : junk_(junk) {}
  Status sendTo(const std::string& ipv4, uint16_t, std::string_view payload) override {
    sent.push_back(ipv4 + " " + std::string(payload));
    return Status::success();
  }
  bool receive(ReceivedDatagram& out) override {
    ++n_;
    out.from = "10.1.2.3";
    out.payload = junk_ ? "not an address"
                        : "10." + std::to_string(n_ >> 16 & 0xFF) + "." +
                              std::to_string(n_ >> 8 & 0xFF) + "." + std::to_string(n_ & 0xFF);
    return true;
  }
  Waitable waitable() const override { return kNoWaitable; }
  bool waitReadable(std::chrono::milliseconds) override { return true; }

  std::vector<std::string> sent;

 private:
  bool junk_;
  unsigned n_ = 0;
};

TEST(ChatDiscoveryClient, AFloodEndsAtTheDeadlineWithABoundedList) {
  for (const bool junk : {true, false}) {
    Flood flood(junk);
    const auto start = Clock::now();
    const DiscoveryResult r =
        askForServers(flood, {"255.255.255.255", "127.0.0.1"}, 9000, 300ms, false);
    EXPECT_LT(Clock::now() - start, 3s) << junk;
    EXPECT_EQ(r.servers.size(), junk ? 0u : kMaxServers);
    EXPECT_EQ(flood.sent.front(), "255.255.255.255 DISCOVER");
  }
}

TEST(ChatDiscoveryClient, FirstOnlyStopsAtTheFirstAnswerAndTheWaitCanAbandon) {
  Flood answers(false);
  DiscoveryResult r = askForServers(answers, {"127.0.0.1"}, 9000, 10s, true);
  EXPECT_EQ(r.servers, (std::vector<std::string>{"10.0.0.1"}));

  Flood junk(true);
  int waits = 0;
  r = askForServers(junk, {"127.0.0.1"}, 9000, 10s, true,
                    [&](Waitable, std::chrono::milliseconds) { return ++waits < 3; });
  EXPECT_TRUE(r.abandoned);
  EXPECT_EQ(waits, 3);
  EXPECT_TRUE(r.servers.empty());
}

}  // namespace
