#include "address_text.h"

#include <cstdio>

namespace {

bool isIpv4Mapped(const IpAddress& ip) {
  if (ip.length != 16) return false;
  for (int i = 0; i < 10; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[10] == 0xFF && ip.bytes[11] == 0xFF;
}

std::string formatIpv4(const uint8_t* b) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// RFC 5952: lower-case hex without leading zeros; the longest run of two or more zero groups
// (the first one on a tie) becomes "::".
std::string formatIpv6(const std::array<uint8_t, 16>& b) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);

  int bestStart = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) bestStart = i, bestLength = j - i;
    i = j;
  }

  std::string text;
  char group[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text.push_back(':');
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace

IpAddress unmapIpv4(const IpAddress& ip) {
  if (!isIpv4Mapped(ip)) return ip;
  IpAddress v4;
  v4.length = 4;
  for (int i = 0; i < 4; ++i) v4.bytes[i] = ip.bytes[12 + i];
  return v4;
}

std::string formatIp(const IpAddress& ip) {
  const IpAddress plain = unmapIpv4(ip);
  return plain.length == 4 ? formatIpv4(plain.bytes.data()) : formatIpv6(plain.bytes);
}

std::string formatAddress(const IpAddress& ip, uint16_t port, std::string_view zone) {
  const IpAddress plain = unmapIpv4(ip);
  // Appended piece by piece: "literal" + std::string sets off a false -Wrestrict in GCC 12 at
  // -O3 (GCC bug 105329).
  std::string text;
  if (plain.length == 4) {
    text = formatIpv4(plain.bytes.data());
  } else {
    text = '[';
    text += formatIpv6(plain.bytes);
    if (!zone.empty()) text.append("%").append(zone);
    text += ']';
  }
  text += ':';
  text += std::to_string(port);
  return text;
}
