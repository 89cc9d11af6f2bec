// The command line of quorv-web.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WebOptions {
  uint16_t port = 8080;                 // --port N
  std::string relayHost = "127.0.0.1";  // --relay HOST[:PORT]
  uint16_t relayPort = 8000;            //
  std::string listen;                   // --listen ADDRESS; empty: every address
  std::string downloads;                // --downloads DIR; empty: the shipped folder, if any
  std::vector<std::string> allowHosts;  // --allow-host NAME, lower case
  unsigned maxSessionsPerAddress = 16;  // --max-per-address N
  unsigned maxSessions = 1000;          // --max-sessions N
  bool help = false;                    // --help
  bool version = false;                 // --version
};

struct ParsedWebOptions {
  WebOptions options;
  std::string error;  // a usage error: printed with the usage, exit status 1
  bool ok() const { return error.empty(); }
};

// `args` without the program's name. Each option takes its value as the next argument or
// after '=' ("--port 8080", "--port=8080").
ParsedWebOptions parseWebOptions(const std::vector<std::string_view>& args);

std::string webUsageText();    // the --help text, ending with a line feed
std::string webVersionText();  // "quorv-web 1.0.0\n"
