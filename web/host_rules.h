// Which requests the gateway answers: the Host every request names and the Origin of a
// WebSocket upgrade.
//
// A page on another site that a visitor has open can make the visitor's browser send requests
// here. Two checks keep it out: a DNS-rebinding page reaches us under its own host name, which
// is not one of ours (refused by Host); a page that talks to our address directly opens its
// WebSocket with its own Origin (refused by Origin). Browsers never let a page set either.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A host name or address in the form the checks compare: lower case, without one trailing dot,
// an IPv6 address without its brackets. Empty when `name` holds anything that no host name or
// address does.
std::string normalizeHostName(std::string_view name);

struct Authority {
  std::string host;  // normalized (see above)
  uint16_t port = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port", as in a Host header; `defaultPort` when no port
// is given. Nothing for anything else (user info, a path, two colons outside brackets, ...).
std::optional<Authority> parseAuthority(std::string_view text, uint16_t defaultPort);

// The names this gateway answers to: the machine's addresses and host names, "localhost", and
// the --allow-host names, each normalized.
struct HostNames {
  std::vector<std::string> names;
  bool contains(std::string_view normalizedHost) const;
};

// Whether a request whose Host header is `hostHeader` is for us (any port: the gateway may be
// reached through a port forward). A missing or malformed Host is not.
bool hostAllowed(std::string_view hostHeader, const HostNames& ours);

// Whether `origin` (an Origin header) is the gateway's own origin as the page that opened the
// WebSocket saw it: "http://" and the same host and port as `hostHeader`. "null", a missing
// Origin, another scheme, host or port are not.
bool originIsOwn(std::string_view origin, std::string_view hostHeader);
