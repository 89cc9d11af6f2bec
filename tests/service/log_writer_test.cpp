#include "log_writer.h"

#include <gtest/gtest.h>

#include "memory_log_files.h"

namespace {

constexpr std::string_view kStamp = "T";

TEST(LogWriter, FramesLinesCutAnywhereAndStampsEach) {
  MemoryLogFiles folder;
  LogWriter log(folder, "server.log", LogLimits{});
  const std::string output = "QUORV server running on port 8000\n[SYSTEM]a joined\r\n\nhalf";
  for (char c : output) log.appendOutput(std::string_view(&c, 1), kStamp);
  EXPECT_EQ(folder.files["server.log"],
            "T QUORV server running on port 8000\nT [SYSTEM]a joined\nT \n");
  log.flushPartial(kStamp);
  EXPECT_EQ(folder.files["server.log"].substr(folder.files["server.log"].size() - 7), "T half\n");
}

TEST(LogWriter, AnEndlessLineIsWrittenInPiecesOfTheLimit) {
  struct Case {
    size_t maxLineBytes;
    const char* output;
    const char* log;
  } cases[] = {
      {8, "0123456789abcdefXY\n", "T 01234567\nT 89abcdef\nT XY\n"},
      {0, "012\n", "T 0\nT 1\nT 2\n"},  // no room at all is taken as room for one byte
  };
  for (const Case& c : cases) {
    MemoryLogFiles folder;
    LogLimits limits;
    limits.maxLineBytes = c.maxLineBytes;
    LogWriter log(folder, "server.log", limits);
    log.appendOutput(c.output, kStamp);
    EXPECT_EQ(folder.files["server.log"], c.log) << c.maxLineBytes;
  }
}

// Each line is "T " + 7 characters + LF = 10 bytes; a file takes three before the fourth would
// pass 35 bytes.
TEST(LogWriter, RotatesBeforeTheLimitAndKeepsTheNewestFiles) {
  MemoryLogFiles folder;
  folder.files["web.log.4"] = "stale";  // from a host that kept more files
  folder.files["server.log"] = "another service's";
  LogLimits limits;
  limits.rotateBytes = 35;
  limits.keepFiles = 3;
  LogWriter log(folder, "web.log", limits);
  for (int i = 0; i < 11; ++i) log.appendOutput("line-" + std::to_string(10 + i) + "\n", kStamp);

  EXPECT_EQ(folder.files["web.log"], "T line-19\nT line-20\n");
  EXPECT_EQ(folder.files["web.log.1"], "T line-16\nT line-17\nT line-18\n");
  EXPECT_EQ(folder.files["web.log.2"], "T line-13\nT line-14\nT line-15\n");
  EXPECT_EQ(folder.files.count("web.log.3"), 0u);
  EXPECT_EQ(folder.files["web.log.4"], "stale");  // beyond what it keeps: not its to touch
  EXPECT_EQ(folder.files["server.log"], "another service's");
  EXPECT_EQ(folder.files.size(), 5u);
}

TEST(LogWriter, CarriesOnFromTheSizeOfAnExistingLog) {
  MemoryLogFiles folder;
  folder.files["server.log"] = std::string(30, 'x');
  LogLimits limits;
  limits.rotateBytes = 35;
  LogWriter log(folder, "server.log", limits);
  log.note("started", kStamp);
  EXPECT_EQ(folder.files["server.log"], "T [quorv-service] started\n");
  EXPECT_EQ(folder.files["server.log.1"], std::string(30, 'x'));
}

TEST(LogWriter, CountsLinesDroppedOnAFullDiskAndReportsThemOnceItHasRoom) {
  MemoryLogFiles folder;
  LogWriter log(folder, "server.log", LogLimits{});
  log.appendOutput("before\n", kStamp);
  folder.diskFull = true;
  log.appendOutput("lost 1\nlost 2\n", kStamp);
  log.note("lost 3", kStamp);
  EXPECT_EQ(log.droppedLines(), 3u);
  folder.diskFull = false;
  log.appendOutput("after\n", kStamp);
  EXPECT_EQ(folder.files["server.log"],
            "T before\n"
            "T [quorv-service] 3 line(s) of output dropped: There is not enough space on the "
            "disk.\n"
            "T after\n");
  EXPECT_EQ(log.droppedLines(), 0u);
}

}  // namespace
