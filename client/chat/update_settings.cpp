#include "update_settings.h"

#include "chat_version.h"
#include "platform_name.h"
#include "update_files.h"
#include "update_key.h"

Status updateSettingsFor(const std::string& server, const std::string& updateFrom,
                         UpdateSettings& settings) {
  if (updateFrom.empty()) {
    settings.source = defaultUpdateSource(server);
  } else if (const Status parsed = parseUpdateSource(updateFrom, settings.source); !parsed.ok()) {
    return parsed;
  }
  settings.runningVersion = std::string(chatVersion());
  settings.publicKey = std::string(builtInUpdateKey());
  settings.platform = std::string(thisPlatformName());
  return ownProgramPath(settings.programPath);
}
