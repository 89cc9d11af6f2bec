// The command line of quorv-chat.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

struct Options {
  std::string server;                    // empty: find it by discovery
  bool discoverOnly = false;             // --discover
  std::chrono::milliseconds wait{2000};  // --wait SECONDS
  bool update = false;                   // --update: only the self-update, no chat
  std::string updateFrom;                // --update-from URL (checked); empty: the server's box
  bool plain = false;                    // --plain
  bool newName = false;                  // --new-name: a new source port, kept from now on
  bool color = true;                     // off with --no-color or NO_COLOR
  bool help = false;                     // --help
  bool version = false;                  // --version
};

struct ParsedOptions {
  Options options;
  std::string error;  // a usage error (the program prints it with the usage and exits 2)
  bool ok() const { return error.empty(); }
};

// `args` without the program's name. `noColor` is the value of the environment's NO_COLOR, or
// null when it is not set; set and not empty, it turns colors off (no-color.org).
ParsedOptions parseOptions(const std::vector<std::string_view>& args, const char* noColor);

std::string usageText();    // the --help text, ending with a line feed
std::string versionText();  // "quorv-chat 1.0.0\n", this build's chatVersion()
