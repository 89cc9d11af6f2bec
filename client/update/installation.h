// Whether the person running quorv-chat may replace its file. Copies that a package manager or
// setup.exe installed are updated by those, never by the program itself: it would break the
// package's records, and their folders are not the user's to write anyway.
#pragma once

#include <string>
#include <string_view>

// The Debian package that installs quorv-chat, and the uninstaller that setup.exe leaves in
// its folder.
inline constexpr std::string_view kPackageName = "quorv";
inline constexpr std::string_view kUninstallerName = "uninstall.exe";

struct InstallationFacts {
  std::string programPath;
  std::string packageFiles;        // dpkg's list of the package's files (empty: not installed)
  bool uninstallerBeside = false;  // setup.exe's uninstaller in the program's folder
  bool folderWritable = false;
};

enum class Installation { portable, package, installer, readOnlyFolder };

Installation judgeInstallation(const InstallationFacts& facts);

// The facts for the running program at `programPath`, from the file system.
InstallationFacts gatherInstallationFacts(const std::string& programPath);
