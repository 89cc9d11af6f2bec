// The updater's one pass: argument test, safety checks, deletion loop, move, start, status line.
//
// The steps reach the system only through `UpdaterSystem`, so the same sequence drives the real
// program and the unit tests (which replace the one-second pause and the output).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status.h"

inline constexpr int kDeleteAttempts = 20;

inline constexpr std::string_view kUsageLine = "Usage: quorv-updater.exe <newFile> <targetExe>";
inline constexpr std::string_view kWaitingPrefix = "\xE2\x8F\xB3 Waiting to release lock on";
inline constexpr std::string_view kReplaceFailedPrefix = "\xE2\x9D\x8C Failed to replace:";
inline constexpr std::string_view kRestartFailedPrefix = "\xE2\x9D\x8C Failed to restart:";
inline constexpr std::string_view kSuccessLine = "\xE2\x9C\x85 QUORV updated and restarted!";

// Which file a path names, and on which volume it lies.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t fileHigh = 0;  // the upper half of a 128-bit file ID, 0 where IDs are 64-bit
  uint64_t fileLow = 0;
  bool regularFile = false;

  bool sameFileAs(const FileIdentity& other) const {
    return volume == other.volume && fileHigh == other.fileHigh && fileLow == other.fileLow;
  }
};

// Paths are UTF-8 text (WTF-8 on Windows, so that any name the system allows survives). A failure
// carries the system's message alone, except startProgram's, which also names the program file
// that the platform's lookup picked.
struct UpdaterSystem {
  Status (*identify)(const std::string& path, FileIdentity& out);
  // The volume of the folder that holds `path` (the folder the move puts the new file into).
  Status (*folderVolume)(const std::string& path, uint64_t& volume);
  Status (*deletePath)(const std::string& path);  // one attempt of the waiting loop
  Status (*moveReplacing)(const std::string& from, const std::string& to);
  Status (*startProgram)(const std::string& path);
  void (*pause)();  // one second in the real program
  void (*print)(std::string_view line);
};

// `args` holds the program's own name first, as the platform split the command line.
void runUpdater(const std::vector<std::string>& args, const UpdaterSystem& system);
