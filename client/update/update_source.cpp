#include "update_source.h"

#include <cctype>

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool isHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool isIpv6Character(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// RFC 3986's pchar and '/', as a request target may carry them unescaped.
bool isPathCharacter(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("-._~!$&'()*+,;=:@/%").find(c) != std::string_view::npos;
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

Status parseUpdateSource(std::string_view url, HttpLocation& folder) {
  if (startsWithNoCase(url, "https://")) {
    return Status::failure(
        "https is not supported for updates: give an http:// URL (the "
        "signature of the update, not the connection, makes it safe)");
  }
  if (!startsWithNoCase(url, "http://")) {
    return Status::failure("not an http:// URL: " + std::string(url));
  }
  std::string_view rest = url.substr(7);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);

  HttpLocation parsed;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) {
      return Status::failure("bad IPv6 address in " + std::string(url));
    }
    parsed.host = std::string(authority.substr(1, close - 1));
    for (const char c : parsed.host) {
      if (!isIpv6Character(c)) return Status::failure("bad IPv6 address in " + std::string(url));
    }
    authority.remove_prefix(close + 1);
    if (!authority.empty() && !authority.starts_with(':')) {
      return Status::failure("bad host in " + std::string(url));
    }
  } else {
    const size_t colon = authority.find(':');
    parsed.host = std::string(authority.substr(0, colon));
    if (parsed.host.empty()) return Status::failure("no host in " + std::string(url));
    for (const char c : parsed.host) {
      if (!isHostCharacter(c)) return Status::failure("bad host in " + std::string(url));
    }
    authority.remove_prefix(colon == std::string_view::npos ? authority.size() : colon);
  }
  parsed.port = "80";
  if (authority.starts_with(':')) {
    parsed.port = std::string(authority.substr(1));
    if (!validPort(parsed.port)) return Status::failure("bad port in " + std::string(url));
  }
  for (const char c : path) {
    if (!isPathCharacter(c)) {
      return Status::failure(
          "the URL's path may hold no query, fragment, space or control "
          "character: " +
          std::string(url));
    }
  }
  parsed.target = std::string(path);
  if (!parsed.target.ends_with('/')) parsed.target += '/';
  folder = std::move(parsed);
  return Status::success();
}

HttpLocation defaultUpdateSource(std::string_view server) {
  return HttpLocation{std::string(server), std::to_string(kDefaultUpdatePort),
                      std::string(kDefaultUpdateFolder)};
}

HttpLocation fileInFolder(const HttpLocation& folder, std::string_view fileName) {
  HttpLocation file = folder;
  file.target += fileName;
  return file;
}

std::string urlText(const HttpLocation& location) {
  const bool ipv6 = location.host.find(':') != std::string::npos;
  std::string text = "http://";
  text += ipv6 ? "[" + location.host + "]" : location.host;
  if (location.port != "80") text += ":" + location.port;
  text += location.target;
  return text;
}
