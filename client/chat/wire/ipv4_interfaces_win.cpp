// GetAdaptersAddresses: the adapters' operational status, type and unicast addresses.
#include <winsock2.h>
// iphlpapi.h needs winsock2.h's types first.
#include <iphlpapi.h>

#include "ipv4_interfaces.h"
#include "socket_error.h"

Status listIpv4Interfaces(std::vector<Ipv4Interface>& out) {
  out.clear();
  // The list can grow between the size query and the fetch, so the size is asked again a few
  // times; the first guess fits most hosts without a second call.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  DWORD result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == ERROR_NO_DATA) return Status::success();
  if (result != NO_ERROR) return socketFailure("GetAdaptersAddresses", static_cast<int>(result));
  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (const auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
      const sockaddr* sa = a->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      // Windows keeps no broadcast address: discovery works it out from the prefix.
      out.push_back({ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr),
                     static_cast<int>(a->OnLinkPrefixLength)});
    }
  }
  return Status::success();
}
