// quorv-web: the chat in any browser on the LAN. Serves the chat page over HTTP and joins each
// browser to the chat server as a TCP client of its own.
#include <string_view>
#include <vector>

#include "console.h"
#include "downloads_folder.h"
#include "gateway.h"
#include "options.h"
#include "web_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedWebOptions parsed = parseWebOptions(args);
  if (!parsed.ok()) {
    // 2 is reserved for a taken port, which the service host treats apart.
    consoleWrite(ConsoleStream::err, "quorv-web: " + parsed.error + "\n" + webUsageText());
    return kExitStartFailed;
  }
  if (parsed.options.help) {
    consoleWrite(ConsoleStream::out, webUsageText());
    return 0;
  }
  if (parsed.options.version) {
    consoleWrite(ConsoleStream::out, webVersionText());
    return 0;
  }
  if (Status status = startPlatform(); !status.ok()) {
    printLine("Failed to start quorv-web: " + status.error, ConsoleStream::err);
    return kExitNetworkUnavailable;
  }
  WebOptions options = parsed.options;
  if (options.downloads.empty()) options.downloads = findShippedDownloads();
  return runGateway(options);
}
