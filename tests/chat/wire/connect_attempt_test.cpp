// Connecting off the loop: a lookup that never answers costs the caller its time limit, never
// more, and the thread left behind finishes on its own.
#include "wire/connect_attempt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "loopback.h"
#include "socket.h"
#include "waitable_probe.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ChatConnectAttempt, ConnectsOnItsThread) {
  ASSERT_TRUE(startNetworking().ok());
  LoopbackPeer peer;
  ASSERT_TRUE(peer.listen().ok());
  ConnectAttempt attempt("127.0.0.1", peer.port(), 5s);
  ChatConnection connection;
  std::optional<Status> outcome;
  for (const auto end = Clock::now() + 10s; !outcome && Clock::now() < end;) {
    outcome = attempt.poll(connection);
    if (!outcome) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(outcome->ok()) << outcome->error;
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.address(), "127.0.0.1");
  EXPECT_FALSE(attempt.poll(connection).has_value()) << "an outcome is given once";
}

TEST(ChatConnectAttempt, ASilentLookupEndsWhenTheTimeIsUp) {
  // The connector stands for getaddrinfo waiting on a resolver that never answers.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  ChatConnection connection;
  const auto start = Clock::now();
  {
    ConnectAttempt attempt(
        [released](ChatConnection&, std::chrono::milliseconds) {
          released.wait();
          return Status::failure("cannot look the name up: too late");
        },
        300ms);
    EXPECT_FALSE(attempt.poll(connection).has_value());  // not yet: the caller goes on
    const Status s = attempt.wait(connection);
    EXPECT_TRUE(s.is(FailureKind::timedOut)) << s.error;
    EXPECT_EQ(s.error, "cannot look the name up: no answer within 1 s");
  }
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_FALSE(connection.isOpen());
  release->set_value();  // the thread ends by itself, after its attempt is gone
}

}  // namespace
