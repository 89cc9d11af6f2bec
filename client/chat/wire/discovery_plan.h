// What discovery asks and which answers count: plain logic, no sockets (discovery_client.h
// does the asking).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces.h"
#include "protocol.h"

// Each target is asked this many times, this far apart: one lost datagram costs no server.
inline constexpr int kAskRounds = 3;
inline constexpr std::chrono::milliseconds kAskInterval{500};

// The IPv4 broadcast addresses (dotted) of the interfaces that are up, not loopback and reach
// their network's broadcast address, in the system's order, without repeats: each IPv4
// address with the host bits of its prefix set (none for a /31 or /32).
std::vector<std::string> broadcastAddresses(const std::vector<NetworkInterface>& interfaces);

// Where to send "DISCOVER": the limited broadcast (it leaves by one interface only), each
// interface's own broadcast address, and this host's loopback; without repeats, in that order.
std::vector<std::string> discoveryTargets(const std::vector<std::string>& interfaceBroadcasts);

// True for an IPv4 address in dotted decimal: four numbers 0 to 255, no leading zeros, nothing
// else (no white space, no line end).
bool isIpv4Text(std::string_view text);

// The server address that an answer names, or nothing for an answer that is no IPv4 address
// text. A server without a private address answers "127.0.0.1"; arriving from another host,
// that means "the host you heard me from", so the answer's source address is used instead.
std::optional<std::string> serverFromAnswer(std::string_view payload, std::string_view from);

// More servers than this on one network are taken for a flood of forged answers: the first
// ones are kept, the rest not listened for.
inline constexpr size_t kMaxServers = 64;

// The servers heard so far, in the order they answered, each once, at most kMaxServers.
class DiscoveredServers {
 public:
  // True when `server` is new and was kept.
  bool add(const std::string& server);
  bool full() const { return servers_.size() >= kMaxServers; }
  const std::vector<std::string>& list() const { return servers_; }

 private:
  std::vector<std::string> servers_;
};
