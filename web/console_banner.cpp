#include "console_banner.h"

#include "address_text.h"

namespace {

// "http://" + host + suffix, appended piece by piece: GCC 12 at -O3 warns falsely about
// operator+ on strings here (-Wrestrict, GCC bug 105329).
std::string httpUrl(std::string_view host, std::string_view suffix) {
  std::string url = "http://";
  url += host;
  url += suffix;
  return url;
}

}  // namespace

std::vector<std::string> lanUrls(const std::vector<NetworkInterface>& interfaces,
                                 std::string_view hostName, uint16_t port,
                                 std::string_view listen) {
  std::string suffix = ":";
  suffix += std::to_string(port);
  suffix += '/';
  std::vector<std::string> urls;
  if (!listen.empty() && listen != "0.0.0.0" && listen != "::" && listen != "[::]") {
    const bool ipv6 = listen.find(':') != std::string_view::npos && !listen.starts_with('[');
    std::string host(listen);
    if (ipv6) {
      host.insert(host.begin(), '[');
      host += ']';
    }
    urls.push_back(httpUrl(host, suffix));
    return urls;
  }
  for (const NetworkInterface& iface : interfaces) {
    if (!iface.up || iface.loopback) continue;
    for (const InterfaceAddress& address : iface.addresses) {
      if (address.ip.length != 4) continue;
      const std::string url = httpUrl(formatIp(address.ip), suffix);
      bool seen = false;
      for (const std::string& u : urls) seen = seen || u == url;
      if (!seen) urls.push_back(url);
    }
  }
  if (!hostName.empty()) urls.push_back(httpUrl(hostName, suffix));
  return urls;
}
