// The programs that trusted comments and file names name: quorv-chat, which updates itself,
// and the release's setup.exe, which updates the copies it installed.
#pragma once

#include <string_view>

inline constexpr std::string_view kProgramName = "quorv-chat";
inline constexpr std::string_view kSetupProgramName = "quorv-setup";
