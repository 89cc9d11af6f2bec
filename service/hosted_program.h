// The programs that quorv-service.exe runs as Windows services, one entry each: which service
// runs which program file (beside the host), where its output goes and how it stops. The host
// learns which entry is its own from the name the service manager starts it under.
#pragma once

#include <chrono>
#include <string_view>

struct HostedProgram {
  std::string_view service;  // the service's name, e.g. "quorv-server"
  std::string_view exe;      // the program file, in the host's own folder
  std::string_view log;      // its log file in the log folder; rotated copies add ".1" ...
  int tcpPort;               // the port it listens on, named when it can't open it
  // Whether it stops by itself, cleanly, once its standard input ends. Such a program gets
  // kStopGrace to end when the service stops; any other is ended at once.
  bool stopsWhenInputEnds;
};

inline constexpr HostedProgram kHostedPrograms[] = {
    // The server ignores its input: it keeps no state, and ending it is its only way to stop.
    {"quorv-server", "server.exe", "server.log", 8000, false},
    // The web gateway closes its browsers' sessions before it ends.
    {"quorv-web", "quorv-web.exe", "web.log", 8080, true},
};

// How long a program that stops when its input ends may take before it is ended.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

// The entry of the service `name` (as the service manager passes it; service names are
// case-insensitive), or nullptr when the host runs no such service.
const HostedProgram* hostedProgramOf(std::wstring_view name);
