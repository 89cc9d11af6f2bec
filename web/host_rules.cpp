#include "host_rules.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr uint16_t kHttpPort = 80;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool isIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

std::optional<uint16_t> parsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

std::string normalizeHostName(std::string_view name) {
  bool bracketed = false;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    bracketed = true;
  }
  std::string out;
  out.reserve(name.size());
  for (char c : name) out.push_back(lower(c));
  const bool ipv6 = out.find(':') != std::string::npos;
  if (bracketed && !ipv6) return {};
  if (ipv6) {
    if (!std::all_of(out.begin(), out.end(), isIpv6Char)) return {};
    return out;
  }
  if (out.ends_with('.')) out.pop_back();
  if (out.empty() || out.front() == '.' || !std::all_of(out.begin(), out.end(), isNameChar)) {
    return {};
  }
  return out;
}

std::optional<Authority> parseAuthority(std::string_view text, uint16_t defaultPort) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
      hasPort = true;
    }
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    hasPort = true;
  }
  Authority authority;
  authority.host = normalizeHostName(host);
  if (authority.host.empty()) return std::nullopt;
  // An IPv6 address must come in brackets, where its colons can't be taken for a port's.
  if (!text.starts_with('[') && authority.host.find(':') != std::string::npos) return std::nullopt;
  authority.port = defaultPort;
  if (hasPort) {
    const auto value = parsePort(port);
    if (!value) return std::nullopt;
    authority.port = *value;
  }
  return authority;
}

bool HostNames::contains(std::string_view normalizedHost) const {
  return std::find(names.begin(), names.end(), normalizedHost) != names.end();
}

bool hostAllowed(std::string_view hostHeader, const HostNames& ours) {
  const auto authority = parseAuthority(hostHeader, kHttpPort);
  return authority && ours.contains(authority->host);
}

bool originIsOwn(std::string_view origin, std::string_view hostHeader) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  const auto theirs = parseAuthority(origin.substr(kScheme.size()), kHttpPort);
  const auto ours = parseAuthority(hostHeader, kHttpPort);
  return theirs && ours && theirs->host == ours->host && theirs->port == ours->port;
}
