// Remote address text for any address, port and zone. The host parses back with inet_pton to
// the same address (an IPv4-mapped one to its IPv4 form); IPv6 text is the RFC 5952 form; the
// port follows the last colon.
//
// glibc's inet_ntop writes RFC 5952 text too, except that it writes the last 32 bits of
// ::a.b.c.d (the deprecated IPv4-compatible form; the first 96 bits zero, bits 96-111 not) and of
// ::ffff:a.b.c.d in dotted decimal. There the two are compared no further; everywhere else
// they must agree byte for byte.
//
// Input: a mode byte (bit 0: IPv6; bit 1: make it IPv4-mapped), for IPv6 a byte whose bit i
// zeroes group i (so that zero runs are common), the address bytes, two port bytes, and the
// rest as the zone. Missing bytes are zero.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "address_text.h"
#include "fuzz_check.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
};

FUZZ_NO_COVERAGE std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

FUZZ_NO_COVERAGE bool isLowerHexGroup(std::string_view group) {
  if (group.empty() || group.size() > 4) return false;
  if (group.size() > 1 && group[0] == '0') return false;  // no leading zeros
  for (char c : group) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The longest run of zero groups among `groups`, as (start, length); the first on a tie.
FUZZ_NO_COVERAGE std::pair<size_t, size_t> longestZeroRun(
    const std::vector<std::string_view>& groups) {
  size_t bestStart = 0, bestLength = 0;
  for (size_t i = 0; i < groups.size();) {
    size_t j = i;
    while (j < groups.size() && groups[j] == "0") ++j;
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j == i ? i + 1 : j;
  }
  return {bestStart, bestLength};
}

// RFC 5952 section 4: lower-case hex without leading zeros, "::" for the longest run of two or
// more zero groups (the first on a tie) and nowhere else.
FUZZ_NO_COVERAGE void checkRfc5952(std::string_view text) {
  const size_t gap = text.find("::");
  std::vector<std::string_view> before, after;
  if (gap == std::string_view::npos) {
    before = split(text, ':');
    FUZZ_CHECK(before.size() == 8);
  } else {
    FUZZ_CHECK(text.find("::", gap + 1) == std::string_view::npos);
    if (gap > 0) before = split(text.substr(0, gap), ':');
    if (gap + 2 < text.size()) after = split(text.substr(gap + 2), ':');
  }
  for (const auto* side : {&before, &after}) {
    for (std::string_view group : *side) FUZZ_CHECK(isLowerHexGroup(group));
  }
  const size_t compressed = 8 - before.size() - after.size();
  FUZZ_CHECK(gap == std::string_view::npos ? compressed == 0 : compressed >= 2);
  // Zero runs left written out are shorter than the compressed one, or as long if they follow it.
  FUZZ_CHECK(longestZeroRun(before).second < (compressed == 0 ? 2 : compressed));
  FUZZ_CHECK(longestZeroRun(after).second <= (compressed == 0 ? 1 : compressed));
}

FUZZ_NO_COVERAGE std::string ntop(int family, const uint8_t* bytes) {
  char text[INET6_ADDRSTRLEN];
  FUZZ_CHECK(inet_ntop(family, bytes, text, sizeof text) != nullptr);
  return text;
}

FUZZ_NO_COVERAGE bool zeroFirst10(const uint8_t* b) {
  for (int i = 0; i < 10; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

bool isIpv4Mapped(const uint8_t* b) { return zeroFirst10(b) && b[10] == 0xFF && b[11] == 0xFF; }

// Where glibc writes dotted decimal inside IPv6 text.
FUZZ_NO_COVERAGE bool glibcEmbedsIpv4(const uint8_t* b) {
  const bool compatible = zeroFirst10(b) && b[10] == 0 && b[11] == 0 && (b[12] != 0 || b[13] != 0);
  return compatible || isIpv4Mapped(b);
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t mode = in.next();
  IpAddress ip;
  ip.length = mode & 1 ? 16 : 4;
  const uint8_t zeroGroups = ip.length == 16 ? in.next() : 0;
  for (size_t i = 0; i < ip.length; ++i) ip.bytes[i] = in.next();
  for (size_t g = 0; g < 8; ++g) {
    if (zeroGroups >> g & 1) ip.bytes[2 * g] = ip.bytes[2 * g + 1] = 0;
  }
  if (ip.length == 16 && mode & 2) {
    std::memset(ip.bytes.data(), 0, 10);
    ip.bytes[10] = ip.bytes[11] = 0xFF;
  }
  const auto port = static_cast<uint16_t>(in.next() << 8 | in.next());
  const std::string zone(reinterpret_cast<const char*>(in.data), in.size);

  const IpAddress plain = unmapIpv4(ip);
  if (ip.length == 16 && isIpv4Mapped(ip.bytes.data())) {
    FUZZ_CHECK(plain.length == 4 && std::memcmp(plain.bytes.data(), ip.bytes.data() + 12, 4) == 0);
  } else {
    FUZZ_CHECK(plain.length == ip.length && plain.bytes == ip.bytes);
  }

  const std::string host = formatIp(ip);
  const int family = plain.length == 4 ? AF_INET : AF_INET6;
  uint8_t parsed[16] = {};
  FUZZ_CHECK(inet_pton(family, host.c_str(), parsed) == 1);
  FUZZ_CHECK(std::memcmp(parsed, plain.bytes.data(), plain.length) == 0);
  if (family == AF_INET6) checkRfc5952(host);
  const std::string glibc = ntop(family, plain.bytes.data());
  if (family == AF_INET || !glibcEmbedsIpv4(plain.bytes.data())) {
    FUZZ_CHECK(host == glibc);
  } else {
    FUZZ_CHECK(glibc.find('.') != std::string::npos);
  }

  const std::string text = formatAddress(ip, port, zone);
  const size_t colon = text.rfind(':');
  FUZZ_CHECK(colon != std::string::npos);
  FUZZ_CHECK(text.substr(colon + 1) == std::to_string(port));
  const std::string expectedHost =
      family == AF_INET ? host : "[" + host + (zone.empty() ? "" : "%" + zone) + "]";
  FUZZ_CHECK(text.substr(0, colon) == expectedHost);
  return 0;
}
