// What discovery asks and which answers count: plain logic, no sockets (discovery_client.h
// does the asking).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol.h"

// Each target is asked this many times, this far apart: one lost datagram costs no server.
inline constexpr int kAskRounds = 3;
inline constexpr std::chrono::milliseconds kAskInterval{500};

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

// The servers heard so far, in the order they answered, each once.
class DiscoveredServers {
 public:
  // True when `server` is new.
  bool add(const std::string& server);
  const std::vector<std::string>& list() const { return servers_; }

 private:
  std::vector<std::string> servers_;
};

// The message for a discovery that heard nobody: what was asked, for how long, and what to do.
std::string noAnswerMessage(const std::vector<std::string>& asked, std::chrono::milliseconds wait);
// The message for port 9001 already taken on this host.
std::string portTakenMessage();
