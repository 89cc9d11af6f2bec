// Which datagrams the discovery responder answers: those whose payload, trimmed of Unicode white
// space, is the request word "DISCOVER", byte for byte and in upper case.
#pragma once

#include <string_view>

bool isDiscoveryRequest(std::string_view payload);
