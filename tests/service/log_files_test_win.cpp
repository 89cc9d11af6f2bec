// The log folder on real files: rotation keeps five files on disk, and a reader that has the
// log open (an editor, a `type` in a console) does not stop it; the way to the folder is made,
// held in place while the log is used, and refused through a link.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log_folder_win.h"
#include "log_writer.h"

namespace {

std::wstring makeTempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::wstring folder =
      std::wstring(base) + L"quorv-log-test-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string readAll(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(h);
  text.resize(got);
  return text;
}

// The names in `folder`, but "." and "..".
std::vector<std::wstring> entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

TEST(LogFolder, RotationKeepsFiveFilesWhileAReaderHoldsTheLog) {
  const std::wstring folder = makeTempFolder();
  std::unique_ptr<LogFiles> files = openLogFolder(folder);
  LogLimits limits;
  limits.rotateBytes = 20;  // one "T line-NN\n" line (10 bytes) and a second per file
  LogWriter log(*files, "server.log", limits);

  HANDLE reader = INVALID_HANDLE_VALUE;
  for (int i = 10; i < 24; ++i) {
    log.appendOutput("line-" + std::to_string(i) + "\n", "T");
    if (i == 12) {
      reader = CreateFileW((folder + L"\\server.log").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    }
  }
  files.reset();
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);

  EXPECT_EQ(readAll(folder + L"\\server.log"), "T line-22\nT line-23\n");
  EXPECT_EQ(readAll(folder + L"\\server.log.1"), "T line-20\nT line-21\n");
  EXPECT_EQ(readAll(folder + L"\\server.log.4"), "T line-14\nT line-15\n");
  EXPECT_EQ(readAll(folder + L"\\server.log.5"), "<missing>");

  for (const wchar_t* name : {L"", L".1", L".2", L".3", L".4", L".5"}) {
    DeleteFileW((folder + L"\\server.log" + name).c_str());
  }
  RemoveDirectoryW(folder.c_str());
}

// Made below its base where missing, and held in place while the log lives: neither the log
// folder nor the one above it can be renamed or removed meanwhile (and so nobody can put a link
// in their place).
TEST(LogFolder, IsMadeBelowItsBaseAndHeldInPlaceWhileInUse) {
  const std::wstring base = makeTempFolder();
  const std::wstring quorv = base + L"\\QUORV";
  const std::wstring logs = quorv + L"\\logs";
  std::unique_ptr<LogFiles> files;
  const Status opened = openLogFolderBelow(base, "%ProgramData%", {"QUORV", "logs"}, files);
  ASSERT_TRUE(opened.ok()) << opened.error;
  ASSERT_TRUE(files->append("server.log", "a line\n").ok());
  EXPECT_EQ(readAll(logs + L"\\server.log"), "a line\n");

  EXPECT_FALSE(MoveFileExW(logs.c_str(), (quorv + L"\\moved").c_str(), 0));
  EXPECT_FALSE(MoveFileExW(quorv.c_str(), (base + L"\\moved").c_str(), 0));
  // Still writable, its file still deletable (readers may delete the log, as before).
  ASSERT_TRUE(files->append("server.log", "another\n").ok());
  files.reset();
  EXPECT_EQ(readAll(logs + L"\\server.log"), "a line\nanother\n");

  EXPECT_TRUE(DeleteFileW((logs + L"\\server.log").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(logs.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(quorv.c_str()));
  RemoveDirectoryW(base.c_str());
}

// A link at QUORV or at QUORV\logs (made by the build: see tests/service/CMakeLists.txt) is
// refused, and nothing is written or made where it leads.
TEST(LogFolder, IsRefusedThroughALinkAtEitherFolder) {
  std::wstring links = QUORV_LOG_FOLDER_LINKS;
  std::replace(links.begin(), links.end(), L'/', L'\\');
  const std::wstring target = links + L"\\target";
  const std::vector<std::wstring> before = entries(target);
  struct Case {
    const wchar_t* base;
    const char* named;  // the folder that the refusal names
  } cases[] = {
      {L"linked-quorv", "%ProgramData%\\QUORV is a junction or symbolic link"},
      {L"linked-logs", "%ProgramData%\\QUORV\\logs is a junction or symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::unique_ptr<LogFiles> files;
    const Status s =
        openLogFolderBelow(links + L"\\" + c.base, "%ProgramData%", {"QUORV", "logs"}, files);
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.error.starts_with(c.named)) << s.error;
    EXPECT_EQ(files, nullptr);
    EXPECT_EQ(entries(target), before);
  }
}

}  // namespace
