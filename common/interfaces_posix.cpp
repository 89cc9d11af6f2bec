#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string_view>

#include "interfaces.h"
#include "socket_address.h"
#include "system_error.h"

namespace {

std::string_view linkName(const char* label) {
  const std::string_view text = label != nullptr ? label : "";
  return text.substr(0, text.find(':'));
}

}  // namespace

// getifaddrs gives one entry per (interface, address): first every link (in index order), then
// the addresses of all links. Gathering the entries by name in order of first appearance gives
// the interfaces in index order, each with its addresses in the kernel's order.
Status listInterfaces(std::vector<NetworkInterface>& interfaces) {
  interfaces.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return lastSystemFailure("getifaddrs");

  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An IPv4 address with a label ("eth0:1") belongs to the link whose name the label starts
    // with; link names never contain a colon.
    const std::string_view name = linkName(entry->ifa_name);
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const NetworkInterface& i) { return i.name == name; });
    if (found == interfaces.end()) {
      NetworkInterface iface;
      iface.name = name;
      iface.up = (entry->ifa_flags & IFF_UP) != 0;
      iface.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      iface.broadcast = (entry->ifa_flags & IFF_BROADCAST) != 0;
      interfaces.push_back(std::move(iface));
      found = interfaces.end() - 1;
    }
    // The link entry itself (AF_PACKET, Linux only; the BSDs and macOS list an AF_LINK entry
    // instead) is the interface, not one of its addresses.
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) continue;
    InterfaceAddress address;
    address.ip = ipFromSockaddr(entry->ifa_addr);
    address.prefixLength =
        prefixLengthOfMask(ipFromSockaddr(entry->ifa_netmask), address.ip.length);
    found->addresses.push_back(address);
  }
  freeifaddrs(list);
  return Status::success();
}
