// The chat end-to-end suite's options (tests/support/e2e_main.h runs it).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "chat_state.h"
#include "chat_under_test.h"
#include "e2e_main.h"
#include "server_under_test.h"

std::string setUpE2eSuite(const E2eArguments& arguments) {
  ServerTarget server;
  ChatTarget chat;
  if (const char* v = arguments.value("server")) server = {v, false};
  if (const char* v = arguments.value("server-exe")) server = {v, true};
  if (const char* v = arguments.value("chat")) chat = {v, false};
  if (const char* v = arguments.value("chat-exe")) chat = {v, true};
  std::string remoteServer;
  if (const char* v = arguments.value("remote-server")) remoteServer = v;
  if (server.path.empty() || chat.path.empty()) {
    return "give --server=PATH --chat=PATH (native) or --server-exe=PATH --chat-exe=PATH (Wine)";
  }
  // tmux and the client see UTF-8 whatever the caller's locale; no colors to match around.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  // Absolute, since tmux starts programs in folders of their own.
  server.path = std::filesystem::absolute(server.path).string();
  chat.path = std::filesystem::absolute(chat.path).string();
  if (remoteServer.empty() && !server.underWine) remoteServer = server.path;
  if (!remoteServer.empty()) remoteServer = std::filesystem::absolute(remoteServer).string();
  setServerTarget(server);
  setChatTarget(chat);
  setRemoteServerPath(remoteServer);
  chatStatePerTest();
  return {};
}
