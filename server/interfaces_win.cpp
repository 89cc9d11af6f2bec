#include <winsock2.h>
// iphlpapi.h needs winsock2.h's types first.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>
#include <vector>

#include "interfaces.h"
#include "socket_address.h"
#include "system_error.h"

namespace {

std::string utf8Of(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<size_t>(size - 1));
  return result;
}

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
  if (result != NO_ERROR) return Status::failure(systemErrorText(result));

  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    NetworkInterface iface;
    iface.name = utf8Of(adapter->FriendlyName);
    iface.up = adapter->OperStatus == IfOperStatusUp;
    iface.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    // Unicast addresses (with their prefixes) first, then anycast ones.
    for (const auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
      iface.addresses.push_back(ipFromSockaddr(a->Address.lpSockaddr));
    }
    for (const auto* a = adapter->FirstAnycastAddress; a != nullptr; a = a->Next) {
      iface.addresses.push_back(ipFromSockaddr(a->Address.lpSockaddr));
    }
    interfaces.push_back(std::move(iface));
  }
  return Status::success();
}
