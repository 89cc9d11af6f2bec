// The files of the service's log folder, as the log writer sees them: named files it can
// append to, rename and remove. The service keeps them in %ProgramData%\QUORV\logs
// (log_folder_win.h); the tests give the writer a folder in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"

class LogFiles {
 public:
  virtual ~LogFiles() = default;

  // Appends all of `bytes` to the file `name`, creating it if missing. A failure (the disk
  // full, say) may leave part of the bytes written.
  virtual Status append(const std::string& name, std::string_view bytes) = 0;
  // The size of `name` in bytes; 0 when it does not exist.
  virtual uint64_t size(const std::string& name) = 0;
  // Renames `from` to `to`, replacing `to` if it exists.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Removes `name`; a missing file is no failure.
  virtual Status remove(const std::string& name) = 0;
};
