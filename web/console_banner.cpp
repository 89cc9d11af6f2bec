#include "console_banner.h"

#include "address_text.h"

std::vector<std::string> lanUrls(const std::vector<NetworkInterface>& interfaces,
                                 std::string_view hostName, uint16_t port,
                                 std::string_view listen) {
  const std::string suffix = ":" + std::to_string(port) + "/";
  std::vector<std::string> urls;
  if (!listen.empty() && listen != "0.0.0.0" && listen != "::" && listen != "[::]") {
    const bool ipv6 = listen.find(':') != std::string_view::npos && !listen.starts_with('[');
    urls.push_back("http://" + (ipv6 ? "[" + std::string(listen) + "]" : std::string(listen)) +
                   suffix);
    return urls;
  }
  for (const NetworkInterface& iface : interfaces) {
    if (!iface.up || iface.loopback) continue;
    for (const InterfaceAddress& address : iface.addresses) {
      if (address.ip.length != 4) continue;
      const std::string url = "http://" + formatIp(address.ip) + suffix;
      bool seen = false;
      for (const std::string& u : urls) seen = seen || u == url;
      if (!seen) urls.push_back(url);
    }
  }
  if (!hostName.empty()) urls.push_back("http://" + std::string(hostName) + suffix);
  return urls;
}
