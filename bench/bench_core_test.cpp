// The pieces on which the load generator's verdict rests: if these were wrong, a relay that
// loses or reorders lines could pass the benchmark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery_check.h"
#include "latency_stats.h"
#include "line_format.h"

TEST(BenchLine, SurvivesEveryRelayPrefix) {
  std::string text;
  appendBenchLine(text, BenchLine{7, 123456, 987654321012, true}, 40);
  ASSERT_EQ(text.size(), 40u);
  ASSERT_EQ(text.back(), '\n');
  std::string payload = text.substr(0, text.size() - 1);
  for (std::string prefix : {"", "[SELF]", "\xF0\x9F\x90\xB1\xCE\xB1_1A2B|", "<user5> "}) {
    BenchLine line;
    ASSERT_TRUE(parseBenchLine(prefix + payload, line)) << prefix;
    EXPECT_EQ(line.sender, 7u);
    EXPECT_EQ(line.seq, 123456u);
    EXPECT_EQ(line.stampNs, 987654321012u);
    EXPECT_TRUE(line.probe);
  }
}

TEST(BenchLine, AnnouncementsAndDamagedLinesAreNotTraffic) {
  BenchLine line;
  for (std::string text :
       {"[SYSTEM]a_0001 joined QUORV server", "", "<announce> 127.0.0.1 is connected as <user5>.",
        "#L1:2", "#X1:2:3:", "#L1:two:3:"}) {
    EXPECT_FALSE(parseBenchLine(text, line)) << text;
  }
}

// ncat prefixes every read it relays, so the head of one line can be glued to another sender's
// line: both payloads must still be found, so that the count of deliveries stays right.
TEST(BenchLine, FindsEveryPayloadOfAGluedLine) {
  std::string glued = "#L0:204:100:xxxx<user6> #L2:0:200:xxxxxxxx";
  size_t first = findPayload(glued, 0);
  ASSERT_EQ(first, 0u);
  size_t second = findPayload(glued, first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(findPayload(glued, second + 1), std::string::npos);
  BenchLine line;
  ASSERT_TRUE(parsePayload(std::string_view(glued).substr(second), line));
  EXPECT_EQ(line.sender, 2u);
  EXPECT_EQ(line.seq, 0u);
  EXPECT_FALSE(parsePayload("#L0:204:10<user6> 0:xx", line)) << "cut inside a number";
}

TEST(DeliveryCheck, AcceptsCompleteInOrderDelivery) {
  DeliveryCheck check;
  initDeliveryCheck(check, 3, 2);  // senders are clients 0 and 1
  for (size_t receiver = 0; receiver < 3; ++receiver) {
    for (uint32_t sender = 0; sender < 2; ++sender) {
      if (receiver == sender) continue;  // no self echo
      for (uint64_t seq = 0; seq < 4; ++seq) recordDelivery(check, receiver, sender, seq);
    }
  }
  EXPECT_TRUE(verifyDeliveries(check, {4, 4}, {0, 1}, false).ok());
  EXPECT_FALSE(verifyDeliveries(check, {4, 4}, {0, 1}, true).ok()) << "self echo was owed";
  EXPECT_EQ(expectedDeliveries(3, {4, 4}, false), 16u);
  EXPECT_EQ(expectedDeliveries(3, {4, 4}, true), 24u);
}

TEST(DeliveryCheck, CatchesLossRepeatAndReorder) {
  struct Case {
    const char* what;
    std::vector<uint64_t> seqs;
  };
  for (const Case& c : {Case{"lost", {0, 1, 3}}, Case{"repeated", {0, 1, 1, 2, 3}},
                        Case{"reordered", {0, 2, 1, 3}}, Case{"short", {0, 1, 2}}}) {
    DeliveryCheck check;
    initDeliveryCheck(check, 2, 1);
    for (uint64_t seq : {0, 1, 2, 3}) recordDelivery(check, 0, 0, seq);
    for (uint64_t seq : c.seqs) recordDelivery(check, 1, 0, seq);
    Status verdict = verifyDeliveries(check, {4}, {0}, true);
    EXPECT_FALSE(verdict.ok()) << c.what;
  }
}

TEST(LatencyStats, NearestRankPercentiles) {
  std::vector<uint64_t> samples;
  for (uint64_t i = 100; i >= 1; --i) samples.push_back(i * 1000);  // 1..100 us, reversed
  LatencySummary summary = summarizeLatency(samples);
  EXPECT_EQ(summary.samples, 100u);
  EXPECT_DOUBLE_EQ(summary.p50Us, 50);
  EXPECT_DOUBLE_EQ(summary.p99Us, 99);
  EXPECT_DOUBLE_EQ(summary.maxUs, 100);
  std::vector<uint64_t> none;
  EXPECT_EQ(summarizeLatency(none).samples, 0u);
}
