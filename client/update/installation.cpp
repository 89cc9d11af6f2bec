#include "installation.h"

#include "update_files.h"

namespace {

// dpkg lists each file on a line of its own.
bool listsFile(std::string_view list, std::string_view path) {
  while (!list.empty()) {
    const size_t lf = list.find('\n');
    if (list.substr(0, lf) == path) return true;
    if (lf == std::string_view::npos) break;
    list.remove_prefix(lf + 1);
  }
  return false;
}

}  // namespace

Installation judgeInstallation(const InstallationFacts& facts) {
  if (listsFile(facts.packageFiles, facts.programPath)) return Installation::package;
  if (facts.uninstallerBeside) return Installation::installer;
  if (!facts.folderWritable) return Installation::readOnlyFolder;
  return Installation::portable;
}

InstallationFacts gatherInstallationFacts(const std::string& programPath) {
  InstallationFacts facts;
  facts.programPath = programPath;
  facts.packageFiles = packageFileList(kPackageName);
  const std::string folder = folderOf(programPath);
  facts.uninstallerBeside = fileExists(folder + std::string(kUninstallerName));
  facts.folderWritable = folderWritable(folder);
  return facts;
}
