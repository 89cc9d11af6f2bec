// getifaddrs: the interfaces' flags, addresses and masks.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>

#include "ipv4_interfaces.h"
#include "socket_error.h"

Status listIpv4Interfaces(std::vector<Ipv4Interface>& out) {
  out.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return socketFailure("getifaddrs", errno);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if ((i->ifa_flags & IFF_BROADCAST) == 0 || i->ifa_netmask == nullptr) continue;
    // The mask, not ifa_broadaddr: an address added without a broadcast address
    // ("ip addr add 10.0.0.1/24") reports its own address there.
    const uint32_t mask =
        ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    out.push_back({ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr),
                   std::popcount(mask)});
  }
  freeifaddrs(list);
  return Status::success();
}
