#include <winsock2.h>
// iphlpapi.h needs winsock2.h's types first.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "interfaces.h"
#include "socket_address.h"
#include "system_error.h"
#include "wide_text_win.h"

namespace {

uint8_t fullLength(const IpAddress& ip) { return static_cast<uint8_t>(ip.length * 8); }

}  // namespace

Status listInterfaces(std::vector<NetworkInterface>& interfaces) {
  interfaces.clear();
  // The list can grow between the size query and the fetch, so the size is asked again a few
  // times; the first guess fits most hosts without a second call.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  DWORD result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == ERROR_NO_DATA) return Status::success();
  // GetAdaptersAddresses returns its error rather than setting the thread's last error.
  if (result != NO_ERROR) return systemFailure("GetAdaptersAddresses", result);

  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    NetworkInterface iface;
    iface.name = adapter->FriendlyName != nullptr ? utf8FromWide(adapter->FriendlyName) : "";
    iface.up = adapter->OperStatus == IfOperStatusUp;
    iface.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    iface.broadcast =
        !iface.loopback && adapter->IfType != IF_TYPE_PPP && adapter->IfType != IF_TYPE_TUNNEL;
    // Unicast addresses (with their prefixes) first, then anycast ones (which have none).
    for (const auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
      InterfaceAddress address;
      address.ip = ipFromSockaddr(a->Address.lpSockaddr);
      address.prefixLength = a->OnLinkPrefixLength <= fullLength(address.ip)
                                 ? a->OnLinkPrefixLength
                                 : fullLength(address.ip);
      iface.addresses.push_back(address);
    }
    for (const auto* a = adapter->FirstAnycastAddress; a != nullptr; a = a->Next) {
      InterfaceAddress address;
      address.ip = ipFromSockaddr(a->Address.lpSockaddr);
      address.prefixLength = fullLength(address.ip);
      iface.addresses.push_back(address);
    }
    interfaces.push_back(std::move(iface));
  }
  return Status::success();
}
