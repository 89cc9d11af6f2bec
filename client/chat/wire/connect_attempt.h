// Connecting without holding the caller up: the name lookup has no time bound of its own
// (getaddrinfo waits as long as the resolver does), so the lookup and the connect run on a
// thread of their own, and the caller takes the outcome or, once the time is up, a failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chat_connection.h"
#include "status.h"

class ConnectAttempt {
 public:
  // What runs on the attempt's thread: the connect, given the attempt's time.
  using Connector = std::function<Status(ChatConnection&, std::chrono::milliseconds)>;

  // Starts looking `host` up and connecting to its TCP `port` (from `sourcePort` when it is not
  // 0: ChatConnection::connect); the attempt gets `timeout`.
  ConnectAttempt(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                 uint16_t sourcePort = 0);
  // The same with a connector of the caller's (a test's stand-in for a silent resolver).
  ConnectAttempt(Connector connect, std::chrono::milliseconds timeout);
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;
  // An attempt given up before its end leaves the thread to finish alone; the connection it
  // may still make is closed there with a reset (so is one made and never taken), which leaves
  // its source port free for the next attempt at once.
  ~ConnectAttempt();

  // Without waiting: the outcome, or nothing while the attempt goes on and its time is not up.
  // Once the time is up: "cannot look the name up: no answer within 3 s" when the lookup still
  // runs, and the attempt is given up. On success `connection` gets the connection. Gives an
  // outcome once.
  std::optional<Status> poll(ChatConnection& connection);
  // Waits for the outcome, at most until the time is up.
  Status wait(ChatConnection& connection);

 private:
  struct Shared;
  std::optional<Status> take(ChatConnection& connection);

  std::shared_ptr<Shared> shared_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds timeout_;
  bool taken_ = false;
};
