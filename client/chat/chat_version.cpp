#include "chat_version.h"

std::string_view chatVersion() { return QUORV_CHAT_VERSION; }
