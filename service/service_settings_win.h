// Where the service keeps its log, and the one setting it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "log_files.h"
#include "status.h"

// The files of %ProgramData%\QUORV\logs, each folder made if missing (the installer makes
// them, with their access rights; a folder made here inherits those of the one above) and
// refused if it is a link (log_folder_walk.h), held open while `files` lives.
Status openServiceLogFolder(std::unique_ptr<LogFiles>& files);

// FOR TESTS ONLY: the size at which the log rotates, from the DWORD value TestLogRotateBytes
// under HKLM\SYSTEM\CurrentControlSet\Services\<service>\Parameters, so that a test sees
// rotation without writing 10 MiB. Nothing else reads this value, and the installer never
// writes it; the README says the same.
std::optional<uint64_t> testLogRotateBytes(const std::wstring& serviceName);
