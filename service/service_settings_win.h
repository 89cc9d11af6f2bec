// Where the service keeps its log, and the one setting it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "status.h"

// %ProgramData%\QUORV\logs, made if missing (the installer makes it, with its access rights;
// a folder made here inherits those of %ProgramData%).
Status serviceLogFolder(std::wstring& folder);

// FOR TESTS ONLY: the size at which the log rotates, from the DWORD value TestLogRotateBytes
// under HKLM\SYSTEM\CurrentControlSet\Services\<service>\Parameters, so that a test sees
// rotation without writing 10 MiB. Nothing else reads this value, and the installer never
// writes it; the README says the same.
std::optional<uint64_t> testLogRotateBytes(const std::wstring& serviceName);
