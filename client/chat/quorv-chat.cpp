// quorv-chat: the terminal chat client. Finds the server (the address given, or discovery),
// connects, and runs interactive mode on a terminal, plain mode otherwise.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chat_net.h"
#include "chat_session.h"
#include "console.h"
#include "discovery_client.h"
#include "discovery_plan.h"
#include "options.h"
#include "plain_mode.h"
#include "terminal.h"

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{5000};

int fail(const std::string& message) {
  printLine("quorv-chat: " + message, ConsoleStream::err);
  return 1;
}

int listServers(const Options& options) {
  const DiscoveryResult found = discoverServers(options.wait, false);
  if (found.portTaken) return fail(portTakenMessage());
  if (!found.status.ok()) return fail("cannot look for servers: " + found.status.error);
  if (found.servers.empty()) return fail(noAnswerMessage(found.asked, options.wait));
  for (const std::string& server : found.servers) printLine(server);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions parsed = parseOptions(args, std::getenv("NO_COLOR"));
  if (!parsed.ok()) {
    printLine("quorv-chat: " + parsed.error, ConsoleStream::err);
    consoleWrite(ConsoleStream::err, usageText());
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    consoleWrite(ConsoleStream::out, usageText());
    return 0;
  }
  if (options.version) {
    consoleWrite(ConsoleStream::out, versionText());
    return 0;
  }
  if (Status s = chatNetStartup(); !s.ok()) return fail("cannot use the network: " + s.error);
  if (options.discoverOnly) return listServers(options);

  std::string server = options.server;
  const bool discovered = server.empty();
  if (discovered) {
    const DiscoveryResult found = discoverServers(options.wait, true);
    if (found.portTaken) return fail(portTakenMessage());
    if (!found.status.ok()) return fail("cannot look for servers: " + found.status.error);
    if (found.servers.empty()) return fail(noAnswerMessage(found.asked, options.wait));
    server = found.servers.front();
  }

  ChatConnection connection;
  if (Status s = connection.connect(server, kChatPort, kConnectTimeout); !s.ok()) {
    return fail("cannot connect to " + server + " (TCP port 8000): " + s.error +
                "; check that the server runs there and that a firewall lets port 8000 in" +
                (discovered ? "" : ", or run quorv-chat without an address to find it"));
  }

  Terminal terminal;
  if (!options.plain && Terminal::isInteractive() && terminal.enter().ok()) {
    SessionSettings settings;
    settings.server = server;
    settings.discovered = discovered;
    settings.discoveryWait = options.wait;
    settings.colour = options.colour;
    return runChatSession(terminal, std::move(connection), settings);
  }
  return runPlainMode(connection);
}
