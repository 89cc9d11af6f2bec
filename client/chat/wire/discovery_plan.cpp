#include "discovery_plan.h"

#include <algorithm>

std::vector<std::string> broadcastAddresses(const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::string> out;
  for (const NetworkInterface& i : interfaces) {
    if (!i.up || i.loopback || !i.broadcast) continue;
    for (const InterfaceAddress& a : i.addresses) {
      const IpAddress broadcast = ipv4BroadcastAddress(a);
      if (broadcast.length == 0) continue;
      std::string text = formatIp(broadcast);
      if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
  }
  return out;
}

std::vector<std::string> discoveryTargets(const std::vector<std::string>& interfaceBroadcasts) {
  std::vector<std::string> targets = {"255.255.255.255"};
  for (const std::string& b : interfaceBroadcasts) targets.push_back(b);
  targets.push_back("127.0.0.1");
  std::vector<std::string> unique;
  for (std::string& t : targets) {
    if (std::find(unique.begin(), unique.end(), t) == unique.end()) unique.push_back(std::move(t));
  }
  return unique;
}

bool isIpv4Text(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    const size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

std::optional<std::string> serverFromAnswer(std::string_view payload, std::string_view from) {
  if (!isIpv4Text(payload)) return std::nullopt;
  const bool fromLoopback = from.starts_with("127.");
  if (payload == "127.0.0.1" && !fromLoopback && isIpv4Text(from)) return std::string(from);
  return std::string(payload);
}

bool DiscoveredServers::add(const std::string& server) {
  if (full() || std::find(servers_.begin(), servers_.end(), server) != servers_.end()) return false;
  servers_.push_back(server);
  return true;
}
