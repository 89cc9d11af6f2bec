// The command line that starts the new program gives back its path as argv[0]; in the Windows
// build the system's own splitter checks it.
#include <gtest/gtest.h>

#include <string>

#include "command_line.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#endif

namespace {

TEST(CommandLineFor, QuotesExactlyThePathsThatNeedIt) {
  const struct {
    std::u16string path, commandLine;
  } cases[] = {
      {u"C:\\app\\quorv.exe", u"C:\\app\\quorv.exe"},
      {u"C:\\Program Files\\quorv.exe", u"\"C:\\Program Files\\quorv.exe\""},
      {u"C:\\tab\there\\q.exe", u"\"C:\\tab\there\\q.exe\""},
      // No escapes in argv[0]: a backslash before the closing quote stays a backslash.
      {u"C:\\my folder\\", u"\"C:\\my folder\\\""},
      {u"\\\\server\\share\\\u00E9\U0001F600.exe", u"\\\\server\\share\\\u00E9\U0001F600.exe"},
      {u"", u"\"\""},
  };
  for (const auto& c : cases) {
    const std::u16string line = commandLineFor(c.path);
    EXPECT_EQ(line, c.commandLine);
#ifdef _WIN32
    const std::wstring withArgument = std::wstring(line.begin(), line.end()) + L" next";
    int count = 0;
    wchar_t** words = CommandLineToArgvW(withArgument.c_str(), &count);
    ASSERT_NE(words, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(words[0]), std::wstring(c.path.begin(), c.path.end()));
    EXPECT_EQ(std::wstring(words[1]), L"next");
    LocalFree(words);
#endif
  }
}

}  // namespace
