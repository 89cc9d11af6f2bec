#include "connect_attempt.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

struct ConnectAttempt::Shared {
  std::mutex mu;
  std::condition_variable changed;
  bool done = false;
  // The attempt was given up (destroyed, or its time ran out) before the thread finished: a
  // connection the thread still makes is nobody's.
  bool abandoned = false;
  Status status;
  ChatConnection connection;
};

namespace {

// A moment more than the attempt's own time: the connect is bounded by that time, so a thread
// that has not answered by then is still in the name lookup.
constexpr std::chrono::milliseconds kGrace{250};

std::string secondsText(std::chrono::milliseconds time) {
  return std::to_string((time.count() + 999) / 1000) + " s";
}

}  // namespace

ConnectAttempt::ConnectAttempt(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout, uint16_t sourcePort)
    : ConnectAttempt(
          [host, port, sourcePort](ChatConnection& connection, std::chrono::milliseconds time) {
            return connection.connect(host, port, time, sourcePort);
          },
          timeout) {}

ConnectAttempt::ConnectAttempt(Connector connect, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()),
      deadline_(std::chrono::steady_clock::now() + timeout + kGrace),
      timeout_(timeout) {
  auto run = [shared = shared_, connect = std::move(connect), timeout]() noexcept {
    ChatConnection connection;
    Status status;
    try {
      status = connect(connection, timeout);
    } catch (const std::exception& e) {
      status = Status::failure(std::string("connecting failed: ") + e.what());
    }
    std::unique_lock lock(shared->mu);
    if (shared->abandoned) {
      lock.unlock();
      // Ended with a reset, not in order: the server saw the connection only as a join and a
      // leave, and an orderly end would leave the source port in TIME_WAIT, in the way of the
      // next attempt from it (source_binding.h).
      connection.closeWithReset();
      return;
    }
    shared->status = std::move(status);
    shared->connection = std::move(connection);
    shared->done = true;
    shared->changed.notify_all();
  };
  try {
    std::thread(std::move(run)).detach();
  } catch (const std::exception& e) {
    const std::lock_guard lock(shared_->mu);
    shared_->status = Status::failure(std::string("cannot start connecting: ") + e.what());
    shared_->done = true;
  }
}

ConnectAttempt::~ConnectAttempt() {
  const std::lock_guard lock(shared_->mu);
  if (!shared_->done) shared_->abandoned = true;
  // A connection made but not taken goes as the thread's would.
  if (shared_->connection.isOpen()) shared_->connection.closeWithReset();
}

std::optional<Status> ConnectAttempt::take(ChatConnection& connection) {
  taken_ = true;
  const std::lock_guard lock(shared_->mu);
  if (!shared_->done) {
    shared_->abandoned = true;
    return Status::failure(FailureKind::timedOut,
                           "cannot look the name up: no answer within " + secondsText(timeout_));
  }
  if (shared_->status.ok()) connection = std::move(shared_->connection);
  return shared_->status;
}

std::optional<Status> ConnectAttempt::poll(ChatConnection& connection) {
  if (taken_) return std::nullopt;
  {
    const std::lock_guard lock(shared_->mu);
    if (!shared_->done && std::chrono::steady_clock::now() < deadline_) return std::nullopt;
  }
  return take(connection);
}

Status ConnectAttempt::wait(ChatConnection& connection) {
  {
    std::unique_lock lock(shared_->mu);
    shared_->changed.wait_until(lock, deadline_, [&] { return shared_->done; });
  }
  return *take(connection);
}
