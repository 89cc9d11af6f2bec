// Which build of quorv-chat a file is: the platform names in trusted comments and the file
// names in an update source's folder.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kLinuxPlatform = "linux-x86_64";
// Debian's arm64 (Raspberry Pi OS 64-bit) and armhf (32-bit, ARMv7 with hardware floating
// point), as the packages of those architectures sign their clients.
inline constexpr std::string_view kLinuxArm64Platform = "linux-aarch64";
inline constexpr std::string_view kLinuxArmhfPlatform = "linux-armhf";
inline constexpr std::string_view kWindowsPlatform = "windows-x86_64";

// This build's platform name. Linux: platform_name_posix.cpp; Windows: platform_name_win.cpp.
std::string_view thisPlatformName();

// "quorv-chat-linux-x86_64", "quorv-chat-windows-x86_64.exe".
std::string programFileName(std::string_view platform);

// The program file's name and ".minisig".
std::string signatureFileName(std::string_view platform);

// The release's installer, as package.sh names it: "quorv-1.1.0-setup.exe".
std::string setupFileName(std::string_view version);
