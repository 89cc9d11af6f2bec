// This quorv-chat's version, e.g. "1.0.0": what --version says and what the self-update
// compares with the update source's offer. It lives in one small source, chat_version.cpp,
// compiled into the program itself (not into quorv_chat_core) with QUORV_CHAT_VERSION, so that
// the tests can build the very same program at the next version.
#pragma once

#include <string_view>

std::string_view chatVersion();
