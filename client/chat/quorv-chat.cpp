// quorv-chat: the terminal chat client. Finds the server (the address given, or discovery),
// connects, and runs interactive mode on a terminal, plain mode otherwise; or, with --update,
// only updates itself from the server's box (or the --update-from folder).
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "failure_messages.h"
#include "options.h"
#include "plain_mode.h"
#include "protocol.h"
#include "screen/terminal.h"
#include "session_loop.h"
#include "socket.h"
#include "source_port.h"
#include "update_command.h"
#include "update_settings.h"
#include "wire/connect_attempt.h"
#include "wire/discovery_client.h"

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{5000};

int fail(const std::string& message) {
  printLine("quorv-chat: " + message, ConsoleStream::err);
  return 1;
}

// Discovery's failures as messages; empty when it found servers.
std::string discoveryFailure(const DiscoveryResult& found, std::chrono::milliseconds wait) {
  if (found.portTaken) return portTakenMessage();
  if (!found.status.ok()) return cannotDiscoverMessage(found.status.error);
  if (found.servers.empty()) return noAnswerMessage(found.asked, wait);
  return {};
}

int chat(const std::vector<std::string_view>& args) {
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
  if (Status s = startNetworking(); !s.ok()) return fail(networkStartMessage(s.error));

  std::string server = options.server;
  const bool discovered = server.empty();
  // The update source on the server's box needs the server; --update-from does not.
  if (discovered && !(options.update && !options.updateFrom.empty())) {
    const DiscoveryResult found =
        discoverServers(options.wait, !options.discoverOnly && !options.update);
    if (const std::string failure = discoveryFailure(found, options.wait); !failure.empty()) {
      return fail(failure);
    }
    if (options.discoverOnly) {
      for (const std::string& s : found.servers) printLine(s);
      return 0;
    }
    server = found.servers.front();
  }

  UpdateSettings update;
  const Status updateReady = updateSettingsFor(server, options.updateFrom, update);
  if (options.update) {
    if (!updateReady.ok()) return fail("cannot update: " + updateReady.error);
    return runUpdateCommand(update);
  }

  // The name follows the port: the user's own, kept from the first run on.
  const SourcePortChoice source = chooseOwnSourcePort(options.newName);
  ChatConnection connection;
  if (Status s = ConnectAttempt(server, kChatPort, kConnectTimeout, source.port).wait(connection);
      !s.ok()) {
    return fail(connectFailedMessage(server, kChatPort, s.error, discovered));
  }

  Terminal terminal;
  if (!options.plain && Terminal::isInteractive() && terminal.enter().ok()) {
    SessionSettings settings;
    settings.server = server;
    settings.discovered = discovered;
    settings.discoveryWait = options.wait;
    settings.color = options.color;
    settings.sourcePort = source.port;
    settings.portNews = source.news;
    settings.keepFailure = source.keepFailure;
    const SessionEnd end =
        runChatSession(terminal, std::move(connection), settings, update, updateReady);
    if (end.handOverFile.empty()) return end.exitCode;
    // The chat is over (the connection closed, the terminal restored); the new version takes
    // this terminal, and its end is this process's.
    int exitStatus = 1;
    return handOverUpdate(update, end.handOverFile, exitStatus) ? exitStatus : 1;
  }
  // Standard output carries the protocol's bytes alone: what there is to say about the name
  // goes to standard error.
  if (connection.source().fellBack()) {
    printLine("quorv-chat: " + otherNameNote(connection.source()), ConsoleStream::err);
  } else if (!source.keepFailure.empty()) {
    printLine("quorv-chat: " + cannotKeepNameMessage(source.keepFailure), ConsoleStream::err);
  }
  return runPlainMode(connection);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return chat(std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const std::exception& e) {
    // Whatever escaped (memory running out, say): the terminal as it was, and a word why.
    Terminal{}.restore();
    return fail(std::string("stopped by an unexpected failure: ") + e.what());
  }
}
