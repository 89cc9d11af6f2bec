// The pieces on which the load generator's verdict rests: if these were wrong, a relay that
// loses or reorders lines, or leaks threads or descriptors, could pass the benchmark or the soak.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "delivery_check.h"
#include "hostile_mix.h"
#include "join_watch.h"
#include "latency_stats.h"
#include "line_format.h"
#include "loadgen_options.h"
#include "proc_stats.h"
#include "soak_checks.h"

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

// A client counts as in the room only once its own join is announced: traffic started before
// that would be lost to it, and a join never seen stalls the run.
TEST(JoinWatch, OnlyTheClientsOwnJoinAfterItsName) {
  const std::string me = "\xF0\x9F\xA7\xAC\xCE\xB4_6178";
  const std::string other = "\xE2\x9A\xA1\xCE\xBB_0001";
  struct Case {
    std::vector<std::string> serverLines, pageMessages;
    bool joined;
  };
  const Case cases[] = {
      {{"[USERNAME]" + me, "[SYSTEM]" + me + " joined QUORV server"},
       {R"({"type":"session","token":"ab12","resumed":false,"dropped":0})",
        R"({"type":"name","name":")" + me + R"("})",
        R"({"type":"system","text":")" + me + R"( joined QUORV server"})"},
       true},
      {{"[USERNAME]" + me, "[SYSTEM]" + other + " joined QUORV server"},
       {R"({"type":"name","name":")" + me + R"("})",
        R"({"type":"system","text":")" + other + R"( joined QUORV server"})"},
       false},
      {{"[SYSTEM]" + me + " joined QUORV server", "[USERNAME]" + me},
       {R"({"type":"system","text":")" + me + R"( joined QUORV server"})",
        R"({"type":"name","name":")" + me + R"("})"},
       false},
      {{"[USERNAME]" + me, other + "|" + me + " joined QUORV server",
        "[SYSTEM]" + me + " joined QUORV server, twice"},
       {R"({"type":"name","name":")" + me + R"("})",
        R"({"type":"chat","name":")" + other + R"(","text":")" + me + R"( joined QUORV server"})"},
       false},
  };
  for (const Case& c : cases) {
    JoinWatch server, page;
    for (const std::string& line : c.serverLines) server.onServerLine(line);
    for (const std::string& message : c.pageMessages) page.onPageMessage(message);
    EXPECT_EQ(server.joined(), c.joined) << c.serverLines.back();
    EXPECT_EQ(page.joined(), c.joined) << c.pageMessages.back();
    EXPECT_EQ(page.name(), me);
  }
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

TEST(HostileMix, ComesInProportionInEveryCycle) {
  HostileMix mix;
  ASSERT_TRUE(parseHostileMix("close:2,half:1,silent:1", mix).ok());
  std::vector<HostileKind> picks;
  for (int i = 0; i < 12; ++i) picks.push_back(nextHostileKind(mix));
  // Every run of one full cycle (4 picks), wherever it starts, holds each kind in proportion.
  for (size_t from = 0; from + 4 <= picks.size(); ++from) {
    std::map<HostileKind, int> counts;
    for (size_t i = from; i < from + 4; ++i) ++counts[picks[i]];
    EXPECT_EQ(counts[HostileKind::connectClose], 2) << "window at " << from;
    EXPECT_EQ(counts[HostileKind::halfLine], 1) << "window at " << from;
    EXPECT_EQ(counts[HostileKind::silentMidLine], 1) << "window at " << from;
  }
}

TEST(HostileMix, RejectsBadMixes) {
  HostileMix mix;
  for (const char* text : {"", "close", "close:", "close:x", "close:1,bogus:1", "close:0,half:0",
                           "stuck:1", "close:-1"}) {
    EXPECT_FALSE(parseHostileMix(text, mix).ok()) << text;
  }
  EXPECT_TRUE(parseHostileMix("endless:1", mix).ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nextHostileKind(mix), HostileKind::endlessLine);
}

TEST(SoakChecks, BackToBaselineOnlyWhenEveryFigureIs) {
  const ProcessSample idle{22, 27, 3000};
  struct Case {
    const char* what;
    ProcessSample after;
    bool ok;
  };
  for (const Case& c : {Case{"unchanged", {22, 27, 3000}, true},
                        Case{"memory within the slack", {22, 27, 3000 + 1024}, true},
                        Case{"memory less than before", {22, 27, 2500}, true},
                        Case{"a thread left over", {23, 27, 3000}, false},
                        Case{"a thread missing", {21, 27, 3000}, false},
                        Case{"a descriptor left over", {22, 28, 3000}, false},
                        Case{"memory beyond the slack", {22, 27, 3000 + 1025}, false},
                        Case{"process gone", {-1, -1, -1}, false}}) {
    Status verdict = backToBaseline(idle, c.after, 1024);
    EXPECT_EQ(verdict.ok(), c.ok) << c.what << ": " << verdict.error;
  }
  EXPECT_TRUE(backToBaseline(idle, {22, 27, 300'000}, -1).ok()) << "memory left out";
  EXPECT_FALSE(backToBaseline(idle, {23, 27, 3000}, -1).ok()) << "but not threads";
  EXPECT_NE(backToBaseline(idle, {23, 29, 3000}, 1024).error.find("descriptors 29, at idle 27"),
            std::string::npos);
}

// What 120 arenas did on 15 processors (each storm's threads touching arenas that earlier ones
// had not), against what two arenas keep once.
TEST(SoakChecks, GrowthWithEveryStormIsALeakGrowthOnceIsNot) {
  struct Case {
    const char* what;
    std::vector<int64_t> afterKiB;
    bool ok;
  };
  for (const Case& c : {Case{"one storm tells nothing", {17'000}, true},
                        Case{"kept once", {6016, 6044, 6116}, true},
                        Case{"kept once, then less", {9000, 6000, 6100}, true},
                        Case{"grows with every storm", {12'456, 16'004, 18'764}, false},
                        Case{"grows in the last storm alone", {6000, 6000, 7100}, false},
                        Case{"at the slack per storm", {6000, 6300, 7024}, true},
                        Case{"process gone", {6000, -1}, false}}) {
    std::vector<ProcessSample> after;
    for (int64_t kib : c.afterKiB) after.push_back({22, 27, kib});
    Status verdict = noGrowthPerStorm(after, 512);
    EXPECT_EQ(verdict.ok(), c.ok) << c.what << ": " << verdict.error;
  }
  EXPECT_NE(noGrowthPerStorm({{22, 27, 12'456}, {22, 27, 16'004}, {22, 27, 18'764}}, 512)
                .error.find("12456, 16004, 18764 KiB after each"),
            std::string::npos);
}

TEST(SoakChecks, LongestWaitCountsStarvationAtEitherEnd) {
  LineGaps gaps;
  startGaps(gaps, 3, 1000);
  for (uint64_t t = 1100; t <= 2000; t += 100) {
    noteLine(gaps, 0, t);
    if (t >= 1600) noteLine(gaps, 1, t);  // nothing for its first 600
    if (t <= 1200) noteLine(gaps, 2, t);  // nothing after 1200
  }
  finishGaps(gaps, 2100);
  EXPECT_EQ(gaps.longestNs, 900u);  // receiver 2, from 1200 to the end at 2100
  EXPECT_EQ(gaps.longestReceiver, 2u);
  EXPECT_EQ(gaps.longestEndNs, 2100u);
}

// The figures come from /proc: checked on this very process, which the test changes.
TEST(ProcStats, CountsThreadsAndDescriptors) {
  pid_t self = getpid();
  int64_t threads = threadCount(self);
  int64_t descriptors = openDescriptors(self);
  ASSERT_GT(threads, 0);
  ASSERT_GT(descriptors, 0);
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(openDescriptors(self), descriptors + 1);
  close(fd);
  EXPECT_EQ(openDescriptors(self), descriptors);

  // A runtime may start a thread of its own with the first one (ThreadSanitizer does), and a
  // joined thread leaves the process's count a moment after join() returns.
  std::promise<void> release;
  std::thread waiter([future = release.get_future()]() mutable { future.wait(); });
  int64_t running = threadCount(self);
  EXPECT_GE(running, threads + 1);
  release.set_value();
  waiter.join();
  for (int i = 0; i < 200 && threadCount(self) != running - 1; ++i) usleep(10'000);
  EXPECT_EQ(threadCount(self), running - 1);
  EXPECT_GT(residentKiB(self), 0);
  EXPECT_EQ(threadCount(999'999'999), -1);
}

TEST(LoadgenOptions, SoakChatsAtItsRateForTheWholeStorm) {
  auto parse = [](std::vector<std::string> args, LoadgenOptions& options) {
    static char program[] = "loadgen";
    std::vector<char*> argv = {program};
    for (std::string& arg : args) argv.push_back(arg.data());
    return parseLoadgenOptions(static_cast<int>(argv.size()), argv.data(), options);
  };
  LoadgenOptions options;
  ASSERT_TRUE(parse({"--soak", "30", "--clients", "5", "--rate", "10"}, options).ok());
  EXPECT_EQ(options.senders, 5u);
  ASSERT_EQ(options.phases.size(), 1u);
  EXPECT_EQ(options.phases[0].rate, 10);
  EXPECT_EQ(options.phases[0].duration, 30);
  EXPECT_EQ(options.churn.port, 8000);
  EXPECT_EQ(options.churn.mix.weights[static_cast<size_t>(HostileKind::endlessLine)], 1u);

  LoadgenOptions storms;
  ASSERT_TRUE(
      parse({"--soak", "45", "--storms", "3", "--clients", "5", "--rate", "10"}, storms).ok());
  ASSERT_EQ(storms.phases.size(), 3u);
  for (const Phase& phase : storms.phases) EXPECT_EQ(phase.duration, 15);

  for (std::vector<std::string> bad :
       {std::vector<std::string>{"--soak", "30", "--clients", "5"},
        {"--soak", "30", "--clients", "5", "--rate", "10", "--phase", "full:10"},
        {"--soak", "0", "--clients", "5", "--rate", "10"},
        {"--soak", "30", "--clients", "5", "--rate", "10", "--mix", "stuck:1"},
        {"--soak", "30", "--clients", "5", "--rate", "10", "--storms", "0"},
        {"--clients", "5", "--phase", "full:10", "--storms", "2"}}) {
    LoadgenOptions rejected;
    EXPECT_FALSE(parse(bad, rejected).ok()) << bad[bad.size() - 1];
  }
}
