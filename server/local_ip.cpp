#include "local_ip.h"

namespace {

constexpr const char* kFallback = "127.0.0.1";

bool isLoopbackAddress(const IpAddress& ip) {
  const IpAddress v4 = unmapIpv4(ip);
  if (v4.length == 4) return v4.bytes[0] == 127;
  for (int i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

bool isPrivateIpv4(const IpAddress& ip) {
  const uint8_t a = ip.bytes[0];
  const uint8_t b = ip.bytes[1];
  return a == 10 || (a == 172 && (b & 0xF0) == 0x10) || (a == 192 && b == 168);
}

}  // namespace

std::string chooseLocalIP(const std::vector<NetworkInterface>& interfaces) {
  for (const NetworkInterface& iface : interfaces) {
    if (!iface.up || iface.loopback) continue;
    for (const InterfaceAddress& address : iface.addresses) {
      const IpAddress& ip = address.ip;
      if (ip.length != 4 && ip.length != 16) continue;
      if (isLoopbackAddress(ip)) continue;
      // IPv6 never qualifies, unique local addresses included: clients look for an IPv4 host.
      const IpAddress v4 = unmapIpv4(ip);
      if (v4.length != 4) continue;
      if (isPrivateIpv4(v4)) return formatIp(v4);
    }
  }
  return kFallback;
}

std::string getLocalIP() {
  std::vector<NetworkInterface> interfaces;
  if (!listInterfaces(interfaces).ok()) return kFallback;
  return chooseLocalIP(interfaces);
}
