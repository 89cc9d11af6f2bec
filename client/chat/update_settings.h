// What quorv-chat's self-update needs to know about this copy: where updates come from (the
// --update-from folder, or quorv-web's downloads folder on the chat server's host), this
// version, the key built in, this program's file and platform.
#pragma once

#include <string>

#include "status.h"
#include "update_client.h"

// `updateFrom`: the --update-from URL (already checked), or empty for the default source on
// `server`'s host. Fails only when this program's own file can't be found.
Status updateSettingsFor(const std::string& server, const std::string& updateFrom,
                         UpdateSettings& settings);
