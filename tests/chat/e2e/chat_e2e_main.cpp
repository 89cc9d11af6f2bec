// The chat end-to-end suite's entry: a private network first, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "chat_under_test.h"
#include "hermetic.h"
#include "server_under_test.h"

namespace {

// The value of `--name=VALUE` in `arg`, or null.
const char* valueOf(const char* arg, const char* name) {
  const size_t length = std::strlen(name);
  return std::strncmp(arg, name, length) == 0 ? arg + length : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  ServerTarget server;
  ChatTarget chat;
  std::string remoteServer;
  for (int i = 1; i < argc; ++i) {
    if (valueOf(argv[i], "--gtest_list_tests")) listing = true;
    if (const char* v = valueOf(argv[i], "--server=")) server = {v, false};
    if (const char* v = valueOf(argv[i], "--server-exe=")) server = {v, true};
    if (const char* v = valueOf(argv[i], "--chat=")) chat = {v, false};
    if (const char* v = valueOf(argv[i], "--chat-exe=")) chat = {v, true};
    if (const char* v = valueOf(argv[i], "--remote-server=")) remoteServer = v;
  }

  // Listing needs neither root nor programs; running needs both, and must fail without them.
  if (!listing) {
    if (server.path.empty() || chat.path.empty()) {
      std::fprintf(stderr,
                   "chat_e2e_tests: give --server=PATH --chat=PATH (native) or "
                   "--server-exe=PATH --chat-exe=PATH (Wine)\n");
      return 2;
    }
    if (Status s = enterPrivateNetwork(); !s.ok()) {
      std::fprintf(stderr, "chat_e2e_tests: cannot make a private network: %s\n", s.error.c_str());
      return 2;
    }
    // tmux and the client see UTF-8 whatever the caller's locale; no colours to match around.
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
  }

  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
