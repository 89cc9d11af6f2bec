// Load generator for quorv-web: browser-like WebSocket sessions of the gateway and raw TCP
// clients of the chat server in one room (web_room.cpp). Measures the latency that the gateway
// adds against raw clients reading the same lines, its CPU per line delivered and its memory
// per idle session; checks that every line reached every client once and in order. Prints one
// "RESULT key=value ..." line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "descriptor_limit.h"
#include "listen_check.h"
#include "web_room.h"
#include "webload_options.h"

namespace {

// The programs under test were just started: wait for their listeners.
bool waitForListener(uint16_t port, double timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(timeoutSeconds));
  while (!isListening(port)) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(10'000);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::printf("%s", kWebLoadUsage);
    return 0;
  }
  WebLoadOptions options;
  const Status parsed = parseWebLoadOptions(argc, argv, options);
  if (!parsed.ok()) {
    std::fprintf(stderr, "webload: %s\n%s", parsed.error.c_str(), kWebLoadUsage);
    return 2;
  }
  raiseDescriptorLimit();
  for (const uint16_t port : {options.relayPort, options.webPort}) {
    if (!waitForListener(port, options.timeout)) {
      std::fprintf(stderr, "webload: nothing listens on port %u\n", port);
      std::printf("RESULT status=no_listener\n");
      return 2;
    }
  }
  std::string result;
  const int exitCode = runWebLoad(options, result);
  std::printf("RESULT%s\n", result.c_str());
  return exitCode;
}
