// The system's error texts: one line without a closing period on both builds, so that they read
// alike inside our own sentences.
#include <gtest/gtest.h>

#include <string>

#include "system_error.h"

#ifdef _WIN32
#include <windows.h>
constexpr unsigned long kFileNotFound = ERROR_FILE_NOT_FOUND;
#else
#include <cerrno>
constexpr unsigned long kFileNotFound = ENOENT;
#endif

namespace {

TEST(SystemError, TextBecomesAClauseOfOneLine) {
  const struct {
    std::string raw, clause;
  } cases[] = {
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"No such file or directory", "No such file or directory"},
      {"First line.\r\nSecond line.\r\n", "First line. Second line"},
      {"Ends in an ellipsis...", "Ends in an ellipsis.."},
      {"", ""},
      {".", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(systemTextAsClause(c.raw), c.clause) << c.raw;
}

TEST(SystemError, TheSystemsOwnTextsFollowTheRule) {
  const std::string text = systemErrorText(kFileNotFound);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_NE(text.back(), ' ') << text;
}

TEST(SystemError, FailureNamesWhatFailedAndKeepsItsKind) {
  const std::string text = systemErrorText(kFileNotFound);
  const Status named = systemFailure("opening x", kFileNotFound, FailureKind::portTaken);
  EXPECT_TRUE(named.is(FailureKind::portTaken));
  EXPECT_EQ(named.error, "opening x: " + text);
  const Status bare = systemFailure({}, kFileNotFound);
  EXPECT_TRUE(bare.is(FailureKind::other));
  EXPECT_EQ(bare.error, text);
}

}  // namespace
