#include "discovery_request.h"

#include "protocol.h"
#include "trim.h"

bool isDiscoveryRequest(std::string_view payload) { return trim(payload) == kDiscoverRequest; }
