// The minisign public key built into this program (cmake/UpdateKey.cmake), its base64 line;
// empty when the build has none, which switches updates off.
#pragma once

#include <string_view>

std::string_view builtInUpdateKey();
