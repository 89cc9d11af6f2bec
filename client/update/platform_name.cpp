#include "platform_name.h"

#include "installation.h"
#include "update_names.h"

std::string programFileName(std::string_view platform) {
  std::string name(kProgramName);
  name += '-';
  name += platform;
  if (platform == kWindowsPlatform) name += ".exe";
  return name;
}

std::string signatureFileName(std::string_view platform) {
  return programFileName(platform) + ".minisig";
}

std::string setupFileName(std::string_view version) {
  std::string name(kPackageName);
  name += '-';
  name += version;
  name += "-setup.exe";
  return name;
}
