// What the chat tests share: a fixture that starts the server for each test, and checks of
// what one client receives, byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "server_under_test.h"
#include "tcp_client.h"

// Starts the server before each test (waiting for its banner) and ends it after.
class ChatTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ServerProcess server;
};

// The system lines as the clients receive them: each ends with a line feed of its own, and
// the relay adds the empty line that follows it.
std::string joinText(const std::string& name);   // "[SYSTEM]NAME joined QUORV server\n"
std::string leaveText(const std::string& name);  // "[SYSTEM]NAME left the chat\n"

// Chat text of `size` bytes that starts with "#N " and is filled with a letter that changes
// from one N to the next, so that a line out of place or cut short shows.
std::string numberedText(int n, size_t size);

// The next line `client` receives is exactly `expected` (which ends with its line feed).
testing::AssertionResult receives(TcpClient& client, const std::string& expected);
// The next two lines are the system line `text` (see joinText) and the empty line.
testing::AssertionResult receivesSystemLine(TcpClient& client, const std::string& text);
// Nothing more arrives within a short while.
testing::AssertionResult receivesNothing(TcpClient& client);

// Connects with `options`, reads the name announcement and the client's own join (nothing
// else may come in between, so call it while the other clients are quiet), and gives the name.
testing::AssertionResult joinChat(TcpClient& client, const TcpClientOptions& options,
                                  std::string& name);
inline testing::AssertionResult joinChat(TcpClient& client, std::string& name) {
  return joinChat(client, TcpClientOptions{}, name);
}

// Joins `first`, then `second` (connected with `secondOptions`), and reads the join of `second`
// that `first` receives, so that both start from a quiet connection.
testing::AssertionResult joinPair(TcpClient& first, std::string& firstName, TcpClient& second,
                                  const TcpClientOptions& secondOptions, std::string& secondName);
inline testing::AssertionResult joinPair(TcpClient& first, std::string& firstName,
                                         TcpClient& second, std::string& secondName) {
  return joinPair(first, firstName, second, TcpClientOptions{}, secondName);
}
