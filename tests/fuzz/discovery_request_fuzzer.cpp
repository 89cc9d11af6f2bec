// The discovery request check on arbitrary payloads: a payload is a request exactly when it is
// "DISCOVER", byte for byte, with nothing around it but whole white-space code points.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery_request.h"
#include "fuzz_check.h"
#include "trim.h"
#include "utf8_reference.h"

namespace {

constexpr std::string_view kWord = "DISCOVER";

FUZZ_NO_COVERAGE bool allWhiteSpace(std::string_view text) {
  return reference::allScalars(text, [](char32_t c) { return isUnicodeWhiteSpace(c); });
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  // Decoded from the front, white space before the word ends exactly where the word begins.
  size_t front = 0;
  for (auto cp = reference::firstScalar(payload); cp && isUnicodeWhiteSpace(cp->value);
       cp = reference::firstScalar(payload.substr(front))) {
    front += cp->length;
  }
  const bool expected = payload.substr(front, kWord.size()) == kWord &&
                        allWhiteSpace(payload.substr(front + kWord.size()));
  FUZZ_CHECK(isDiscoveryRequest(payload) == expected);
  return 0;
}
