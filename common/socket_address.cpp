#include "socket_address.h"

#include <cstddef>
#include <cstring>

IpAddress ipFromSockaddr(const sockaddr* sa) {
  IpAddress ip;
  if (sa == nullptr) return ip;
  // Read as bytes at the field's offset: a sockaddr is aligned for itself alone (2 bytes on
  // 32-bit ARM), and reading it as a sockaddr_in6 through a cast would assume its alignment.
  const auto* bytes = reinterpret_cast<const unsigned char*>(sa);
  if (sa->sa_family == AF_INET6) {
    std::memcpy(ip.bytes.data(), bytes + offsetof(sockaddr_in6, sin6_addr), 16);
    ip.length = 16;
  } else if (sa->sa_family == AF_INET) {
    std::memcpy(ip.bytes.data(), bytes + offsetof(sockaddr_in, sin_addr), 4);
    ip.length = 4;
  }
  return ip;
}

bool endpointFromSockaddr(const sockaddr_storage& sa, Endpoint& out) {
  out = Endpoint{};
  out.ip = ipFromSockaddr(reinterpret_cast<const sockaddr*>(&sa));
  if (sa.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa);
    out.port = ntohs(a6.sin6_port);
    out.scope = a6.sin6_scope_id;
  } else if (sa.ss_family == AF_INET) {
    out.port = ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
  }
  return out.ip.length != 0;
}

int sockaddrFor(int family, const IpAddress& ip, uint16_t port, sockaddr_storage& sa) {
  std::memset(&sa, 0, sizeof sa);
  if (family == AF_INET6) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(port);
    auto* b = reinterpret_cast<uint8_t*>(&a6.sin6_addr);
    if (ip.length == 16) {
      std::memcpy(b, ip.bytes.data(), 16);
    } else if (ip.length == 4) {
      b[10] = b[11] = 0xFF;
      std::memcpy(b + 12, ip.bytes.data(), 4);
    }
    return static_cast<int>(sizeof a6);
  }
  const IpAddress v4 = unmapIpv4(ip);
  if (v4.length == 16) return 0;
  auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
  a4.sin_family = AF_INET;
  a4.sin_port = htons(port);
  if (v4.length == 4) std::memcpy(&a4.sin_addr, v4.bytes.data(), 4);
  return static_cast<int>(sizeof a4);
}
