#pragma once

// Whole files as bytes, for the suites that check what a program wrote, left or replaced.

#include <filesystem>
#include <string>
#include <string_view>

// Every byte of `path`, read in large blocks (a program file is tens of megabytes in the
// sanitizer trees, where a byte-at-a-time stream read takes seconds); "" when it can't be
// opened. Files in /proc, whose size reads as 0, come whole too.
std::string readFile(const std::filesystem::path& path);

// `path` replaced by `bytes`; false when it can't be written whole.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);
