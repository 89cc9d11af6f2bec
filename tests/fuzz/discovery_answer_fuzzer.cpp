// Discovery's reading of answers (UDP from anyone on the LAN). Input: records separated by line
// feeds, each one byte n, then the sender's address text (n bytes, at most what is there), then
// the payload.
//
// An answer names a server exactly when its payload is IPv4 dotted decimal as inet_pton reads
// it and inet_ntop writes it back; the server is the payload, or the sender for "127.0.0.1"
// from an IPv4 sender off loopback. The list keeps each server once, in order, at most
// kMaxServers.
#include <arpa/inet.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "wire/discovery_plan.h"

namespace {

// Strict dotted decimal: what inet_pton takes and inet_ntop gives back unchanged.
FUZZ_NO_COVERAGE bool canonicalIpv4(std::string_view text) {
  const std::string copy(text);
  in_addr address{};
  if (copy.size() != text.size() || inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
  char back[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, back, sizeof back) != nullptr && copy == back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  DiscoveredServers servers;
  std::vector<std::string> expected;
  for (size_t begin = 0; begin < input.size();) {
    size_t end = input.find('\n', begin);
    if (end == std::string_view::npos) end = input.size();
    std::string_view record = input.substr(begin, end - begin);
    begin = end + 1;
    if (record.empty()) continue;
    const size_t n = std::min<size_t>(static_cast<unsigned char>(record[0]), record.size() - 1);
    const std::string_view from = record.substr(1, n);
    const std::string_view payload = record.substr(1 + n);

    const std::optional<std::string> server = serverFromAnswer(payload, from);
    FUZZ_CHECK(isIpv4Text(payload) == canonicalIpv4(payload));
    FUZZ_CHECK(server.has_value() == canonicalIpv4(payload));
    if (!server) continue;
    const bool fromElsewhere = canonicalIpv4(from) && !from.starts_with("127.");
    FUZZ_CHECK(*server == (payload == "127.0.0.1" && fromElsewhere ? from : payload));
    FUZZ_CHECK(canonicalIpv4(*server));

    const bool isNew = std::find(expected.begin(), expected.end(), *server) == expected.end();
    const bool kept = servers.add(*server);
    FUZZ_CHECK(kept == (isNew && expected.size() < kMaxServers));
    if (kept) expected.push_back(*server);
    FUZZ_CHECK(servers.list() == expected);
  }
  return 0;
}
