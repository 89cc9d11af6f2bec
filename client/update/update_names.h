// The program that updates itself, as trusted comments and file names name it.
#pragma once

#include <string_view>

inline constexpr std::string_view kProgramName = "quorv-chat";
