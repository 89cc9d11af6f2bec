#include "peer_key.h"

std::string peerKey(const IpAddress& ip) {
  IpAddress key = unmapIpv4(ip);
  if (key.length != 16) return formatIp(key);
  for (size_t i = 8; i < key.bytes.size(); ++i) key.bytes[i] = 0;
  return formatIp(key) + "/64";
}
