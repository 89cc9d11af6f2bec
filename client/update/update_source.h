// Where updates come from: the URL of a folder on an HTTP server, by default the downloads
// folder of quorv-web on the chat server's host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "status.h"

// quorv-web's port and the folder where it serves the clients.
inline constexpr uint16_t kDefaultUpdatePort = 8080;
inline constexpr std::string_view kDefaultUpdateFolder = "/downloads/";

struct HttpLocation {
  std::string host;    // a name, an IPv4 address, or an IPv6 address without brackets
  std::string port;    // digits, 1 to 65535
  std::string target;  // the request target: a path beginning with '/'
};

// "http://HOST[:PORT][/PATH]", the path taken as a folder (a '/' is added at its end). https
// is refused: it would need a TLS library for nothing, as the signature makes the file safe.
Status parseUpdateSource(std::string_view url, HttpLocation& folder);

// http://<server>:8080/downloads/ for the chat server's host name or address.
HttpLocation defaultUpdateSource(std::string_view server);

HttpLocation fileInFolder(const HttpLocation& folder, std::string_view fileName);

// The URL again, for messages.
std::string urlText(const HttpLocation& location);
