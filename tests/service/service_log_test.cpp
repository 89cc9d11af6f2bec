#include "service_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "memory_log_files.h"

namespace {

// The reader thread and the supervisor write at once; every line reaches the log whole,
// stamped, and the program's unfinished line is kept apart from the service's notes.
TEST(ServiceLog, OutputAndNotesFromTwoThreadsStayWholeLines) {
  auto files = std::make_unique<MemoryLogFiles>();
  MemoryLogFiles& folder = *files;
  constexpr int kLines = 300;
  ServiceLog log(std::move(files), "web.log", LogLimits{});
  std::thread reader([&] {
    for (int i = 0; i < kLines; ++i) {
      log.output("output ");
      log.output("line\n");
    }
    log.output("unfinished");
    log.endOfOutput();
  });
  for (int i = 0; i < kLines; ++i) log.note("note");
  reader.join();

  std::istringstream lines(folder.files["web.log"]);
  std::string line;
  int outputs = 0;
  int notes = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(line.size() > 21 && line[19] == 'Z' && line[20] == ' ') << line;
    const std::string text = line.substr(21);
    if (text == "output line") {
      ++outputs;
    } else if (text == "[quorv-service] note") {
      ++notes;
    } else {
      EXPECT_EQ(text, "unfinished");
    }
  }
  EXPECT_EQ(outputs, kLines);
  EXPECT_EQ(notes, kLines);
}

}  // namespace
