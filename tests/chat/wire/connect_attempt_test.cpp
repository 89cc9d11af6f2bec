// Connecting off the loop: a lookup that never answers costs the caller its time limit, never
// more, and the thread left behind finishes on its own.
#include "wire/connect_attempt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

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

// How `peer`'s accepted connection ends: with a reset, as a connection nobody took must (an
// orderly end would leave the source port in TIME_WAIT, in the way of the next attempt).
void expectReset(LoopbackPeer& peer) {
  std::string got;
  const Status s = peer.receive(got, 1, 5s);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.is(FailureKind::timedOut)) << "the connection was kept open";
  // Wine 8 closes in order all the same (chat_connection_test.cpp).
  EXPECT_EQ(s.is(FailureKind::endOfStream), underWine()) << s.error;
}

TEST(ChatConnectAttempt, AConnectionThatNobodyTakesIsReset) {
  ASSERT_TRUE(startNetworking().ok());
  // The lookup outlives its attempt, then connects: the room sees a join and a leave.
  LoopbackPeer late;
  ASSERT_TRUE(late.listen().ok());
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  {
    ConnectAttempt attempt(
        [released, port = late.port()](ChatConnection& connection, std::chrono::milliseconds) {
          released.wait();
          return connection.connect("127.0.0.1", port, 5s);
        },
        300ms);
    ChatConnection connection;
    EXPECT_TRUE(attempt.wait(connection).is(FailureKind::timedOut));
  }
  release->set_value();
  ASSERT_TRUE(late.accept(5s).ok());
  expectReset(late);

  // Connected in time, but the attempt is given up untaken (the person left meanwhile).
  LoopbackPeer untaken;
  ASSERT_TRUE(untaken.listen().ok());
  {
    ConnectAttempt attempt("127.0.0.1", untaken.port(), 5s);
    ASSERT_TRUE(untaken.accept(5s).ok());
  }
  expectReset(untaken);
}

}  // namespace
