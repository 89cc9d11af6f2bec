// The log folder on real files: rotation keeps five files on disk, and a reader that has the
// log open (an editor, a `type` in a console) does not stop it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
