// The quorv-chat program that the chat end-to-end tests drive, beside the server of
// tests/server/e2e/server_under_test.h. e2e_suite.cpp records both from the command line:
//   --server=PATH --chat=PATH          the native programs
//   --server-exe=PATH --chat-exe=PATH  server.exe and quorv-chat.exe, run under Wine
//   --remote-server=PATH               the native server, for servers on other hosts (network
//                                      namespaces of their own: a Wine program there would
//                                      need a wineserver of its own); --server's by default
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ChatTarget {
  std::string path;
  bool underWine = false;
};

const ChatTarget& chatTarget();
void setChatTarget(ChatTarget target);

// The native server that tests start on other hosts; empty when there is none.
const std::string& remoteServerPath();
void setRemoteServerPath(std::string path);

// The command line that runs quorv-chat with `args`.
std::vector<std::string> chatCommand(const std::vector<std::string>& args);

// How long quorv-chat may take to show a line or end, allowing for Wine.
std::chrono::milliseconds chatTimeout();
