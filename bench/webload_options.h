// The web load generator's command line (webload.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

struct WebLoadOptions {
  // The gateway as a phone on the LAN reaches it: its LAN address names it in Host and Origin.
  std::string webAddress = "10.77.0.1";
  uint16_t webPort = 8080;
  // Each page connects from an address of its own, counting up from this one (the addresses
  // must be local to this host): as many phones, none near the gateway's per-address limit.
  std::string firstSource = "10.77.1.1";
  uint16_t relayPort = 8000;  // raw clients: the chat server on 127.0.0.1

  size_t pages = 200;      // WebSocket sessions
  size_t raw = 10;         // raw TCP clients of the chat server
  size_t pageSenders = 5;  // the first pages send,
  size_t rawSenders = 5;   // and the first raw clients
  double rate = 100;       // lines/s of all senders together, each a Poisson sender
  double duration = 20;    // seconds of sending
  size_t lineBytes = 40;
  std::vector<size_t> idle;  // --idle N1,N2,...: pages only, memory at each count, no traffic

  int webPid = 0;     // quorv-web, for its memory and CPU
  int serverPid = 0;  // the chat server, for its CPU
  double timeout = 60;
  size_t connectWindow = 8;  // clients connecting at once, at most
  uint64_t seed = 1;
};

Status parseWebLoadOptions(int argc, char** argv, WebLoadOptions& options);

extern const char* const kWebLoadUsage;
