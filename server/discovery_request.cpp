#include "discovery_request.h"

#include "trim.h"

namespace {

constexpr std::string_view kRequestWord = "DISCOVER";

}  // namespace

bool isDiscoveryRequest(std::string_view payload) { return trim(payload) == kRequestWord; }
