// Clients that stop reading at about the same time hold the room up once, not once each: all
// writes of one fan-out share one deadline. The clients that keep reading get every line in
// order and never wait much longer than the write limit between two lines, and each stuck
// client is dropped, its leave arriving once.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Enough stuck clients that a wait for each in turn (20 s) is far from a wait for all (5 s).
constexpr int kStuckClients = 4;

struct Arrival {
  Clock::time_point at;
  std::string line;
};

TEST_F(ChatTest, ClientsThatStopReadingTogetherHoldTheRoomUpOnce) {
  // Fixed source ports give fixed, distinct names.
  TcpClient sender;
  TcpClient observer;
  std::string senderName;
  std::string observerName;
  ASSERT_TRUE(joinChat(sender, fromSource("127.0.0.1", 50100), senderName));
  ASSERT_TRUE(joinChat(observer, fromSource("127.0.0.1", 50101), observerName));
  ASSERT_TRUE(receivesSystemLine(sender, joinText(observerName)));

  std::vector<TcpClient> stuck(kStuckClients);
  std::vector<std::string> stuckNames(kStuckClients);
  for (int i = 0; i < kStuckClients; ++i) {
    // The smallest receive buffer the system allows, so the stuck clients' sides fill soon.
    TcpClientOptions tiny = fromSource("127.0.0.1", static_cast<uint16_t>(50102 + i));
    tiny.receiveBuffer = 1;
    ASSERT_TRUE(joinChat(stuck[i], tiny, stuckNames[i]));
    ASSERT_TRUE(receivesSystemLine(sender, joinText(stuckNames[i])));
    ASSERT_TRUE(receivesSystemLine(observer, joinText(stuckNames[i])));
  }
  std::set<std::string> names(stuckNames.begin(), stuckNames.end());
  names.insert(senderName);
  names.insert(observerName);
  ASSERT_EQ(names.size(), static_cast<size_t>(kStuckClients + 2)) << "two clients share a name";

  // Waits long enough to see a server that waits for the stuck clients in turn, so that it
  // fails on the longest wait below rather than on a timeout.
  const auto stallTimeout = kWriteLimit * (kStuckClients + 1) + replyTimeout();
  const std::string endText = "#end";

  // The observer reads on its own thread, noting when each line arrives.
  std::vector<Arrival> arrivals;
  Status observed;
  std::jthread watcher([&] {
    for (;;) {
      std::string line;
      observed = observer.readLine(line, stallTimeout);
      if (!observed.ok()) return;
      arrivals.push_back({Clock::now(), line});
      if (line == senderName + "|" + endText + "\n") return;
    }
  });

  // The sender paces lines of about 16 KB, each sent once the echo of the one before is back,
  // until every stuck client has been dropped.
  const size_t lineSize = 16000;
  const int maxLines = 2000;  // far more than the stuck clients' buffers hold
  std::map<std::string, int> leavesAtSender;
  int sent = 0;
  std::vector<std::string> texts;
  for (; sent < maxLines && static_cast<int>(leavesAtSender.size()) < kStuckClients; ++sent) {
    const std::string text = numberedText(sent, lineSize);
    texts.push_back(text);
    Status s = sender.send(text + "\n", stallTimeout);
    ASSERT_TRUE(s.ok()) << "line " << sent << ": " << s.error;
    for (;;) {
      std::string line;
      s = sender.readLine(line, stallTimeout);
      ASSERT_TRUE(s.ok()) << "waiting for the echo of line " << sent << ": " << s.error;
      if (line == "[SELF]" + text + "\n") break;
      ASSERT_EQ(line.rfind("[SYSTEM]", 0), 0u) << "line " << sent << ": " << quoteBytes(line);
      ++leavesAtSender[line];
      ASSERT_TRUE(receives(sender, "\n"));
    }
  }
  texts.push_back(endText);
  Status s = sender.send(endText + "\n");
  EXPECT_TRUE(s.ok()) << s.error;
  watcher.join();
  ASSERT_TRUE(observed.ok()) << observed.error << "\n" << server.describeConsole();
  ASSERT_EQ(static_cast<int>(leavesAtSender.size()), kStuckClients)
      << "not every stuck client was dropped after " << sent << " lines\n"
      << server.describeConsole();

  // The observer: every line in order, each leave once, and no long wait between two lines.
  std::vector<std::string> chat;
  std::map<std::string, int> leaves;
  auto longestWait = Clock::duration::zero();
  for (size_t i = 0; i < arrivals.size(); ++i) {
    if (i > 0) longestWait = std::max(longestWait, arrivals[i].at - arrivals[i - 1].at);
    const std::string& line = arrivals[i].line;
    if (line.rfind(senderName + "|", 0) == 0) {
      chat.push_back(line.substr(senderName.size() + 1, line.size() - senderName.size() - 2));
    } else if (line.rfind("[SYSTEM]", 0) == 0) {
      ++leaves[line];
    } else {
      EXPECT_EQ(line, "\n") << "line " << i << " at the observer";
    }
  }
  EXPECT_TRUE(chat == texts) << "the observer got " << chat.size() << " of " << texts.size()
                             << " lines, or not in order";
  for (const std::string& name : stuckNames) {
    EXPECT_EQ(leaves[leaveText(name)], 1) << name << "'s leave at the observer";
    EXPECT_EQ(leavesAtSender[leaveText(name)], 1) << name << "'s leave at the sender";
  }
  const auto slack = serverTarget().underWine ? std::chrono::seconds(4) : std::chrono::seconds(2);
  EXPECT_LT(longestWait, kWriteLimit + slack)
      << "the observer waited "
      << std::chrono::duration_cast<std::chrono::milliseconds>(longestWait).count()
      << " ms between two lines";

  // The server ended every stuck client's connection.
  for (TcpClient& client : stuck) {
    s = client.readUntilClosed(replyTimeout());
    EXPECT_TRUE(s.ok()) << s.error;
  }
}

}  // namespace
