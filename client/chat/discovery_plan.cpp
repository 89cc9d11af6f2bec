#include "discovery_plan.h"

#include <algorithm>
#include <cstdio>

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
  if (std::find(servers_.begin(), servers_.end(), server) != servers_.end()) return false;
  servers_.push_back(server);
  return true;
}

std::string noAnswerMessage(const std::vector<std::string>& asked, std::chrono::milliseconds wait) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(wait.count()) / 1000.0);
  std::string list;
  for (const std::string& a : asked) list += (list.empty() ? "" : ", ") + a;
  return std::string("no server answered on UDP port 9000 within ") + seconds + " s (asked " +
         list + "); give its address: quorv-chat 192.168.1.20 (the server's host name or " +
         "address), or wait longer: quorv-chat --wait 10";
}

std::string portTakenMessage() {
  return "cannot look for servers: UDP port 9001, where their answers arrive, is taken on this "
         "host (another quorv-chat looking at the same time?); give the server's address "
         "instead: quorv-chat 192.168.1.20, or try again in a moment";
}
