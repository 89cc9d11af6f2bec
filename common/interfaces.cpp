#include "interfaces.h"

uint8_t prefixLengthOfMask(const IpAddress& mask, uint8_t addressLength) {
  const uint8_t fullLength = static_cast<uint8_t>(addressLength * 8);
  if (mask.length != addressLength) return fullLength;
  uint8_t ones = 0;
  for (size_t i = 0; i < mask.length; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if ((mask.bytes[i] >> bit & 1) == 0) return ones;
      ++ones;
    }
  }
  return ones;
}

IpAddress ipv4BroadcastAddress(const InterfaceAddress& address) {
  IpAddress ip = address.ip;
  if (ip.length != 4 || address.prefixLength >= 31) return {};
  for (int bit = address.prefixLength; bit < 32; ++bit) {
    ip.bytes[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
  return ip;
}
