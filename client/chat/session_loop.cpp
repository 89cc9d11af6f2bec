#include "session_loop.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "protocol.h"
#include "update_work.h"
#include "wire/connect_attempt.h"
#include "wire/discovery_client.h"

namespace {

using Clock = ChatSession::Clock;
using std::chrono::milliseconds;

constexpr std::chrono::milliseconds kConnectTimeout{3000};
// How often the loop looks again while bytes wait to be sent (a POSIX terminal's wait watches
// readability only) or a connect attempt runs on its thread.
constexpr milliseconds kPollAgain{20};
// The longest wait with nothing to do: a resize that no event reports is seen this late.
constexpr milliseconds kIdleWait{1000};
// At most this much is read from the socket before keys get their turn again.
constexpr size_t kReceiveBudget = 1024 * 1024;
// How long leaving waits for a download that it gave up to delete what it had written
// (cancelling takes effect at once; a name lookup that hangs is not waited for).
constexpr milliseconds kGiveUpWait{2000};
// How long leaving waits for the echoes of the last lines sent (one round trip, as a rule).
constexpr milliseconds kEchoWait{2000};

class Loop {
 public:
  Loop(Terminal& terminal, ChatConnection connection, const SessionSettings& settings,
       const UpdateSettings& update, const Status& updateReady)
      : terminal_(terminal),
        connection_(std::move(connection)),
        session_(settings, terminal.columns(), connection_.address(), connection_.source()),
        discoveryWait_(settings.discoveryWait),
        sourcePort_(settings.sourcePort),
        update_(update),
        updateReady_(updateReady) {}

  SessionEnd run() {
    draw();
    while (!session_.finished()) {
      std::vector<Key> keys;
      const bool connected = session_.link() == Link::connected;
      const WaitResult w =
          terminal_.wait(connected ? connection_.waitable() : kNoWaitable, timeout(), keys);
      handleTerminal(w, keys);
      if (session_.link() == Link::connected && w.otherReady) receive();
      send();
      finishAttempt();
      startTask();
      followUpdate();
      draw();
    }
    leave();
    terminal_.restore();
    if (updateWork_ && downloading_) {
      // Given up: the download deletes its file as it stops. (A check writes nothing: it is
      // left to end alone.)
      updateWork_->stop();
      updateWork_->wait(kGiveUpWait);
    }
    updateWork_.reset();
    return {session_.exitCode(), session_.handOverFile()};
  }

 private:
  milliseconds timeout() const {
    // The update's work is looked at as often as a connect attempt.
    if (updateWork_) return kPollAgain;
    switch (session_.link()) {
      case Link::connected:
        return session_.outbox().empty() ? kIdleWait : kPollAgain;
      case Link::connecting:
        return kPollAgain;
      case Link::waiting:
      case Link::discovering:
        break;
    }
    const auto left = std::chrono::ceil<milliseconds>(session_.nextAttempt() - Clock::now());
    return std::clamp(left, milliseconds(0), kIdleWait);
  }

  void handleTerminal(const WaitResult& w, const std::vector<Key>& keys) {
    if (w.closed) session_.terminalClosed();
    if (w.resized) session_.resized(terminal_.columns());
    session_.keys(keys, Clock::now());
    // The session may have let the connection go (/reconnect).
    if (const std::optional<LetGo> letGo = session_.takeLetGo()) {
      endConnection(letGo->ending, letGo->unsent);
    }
  }

  // Ends the connection as the session decided (Ending in session.h): a reset when the server
  // has read all that was sent, so that no TIME_WAIT holds the source port and the next
  // connection, or quorv-chat started again at once, comes from it to the same server whatever
  // the two systems' TCP (source_binding.h); otherwise in order, so that the system still
  // delivers what it holds (a line typed while the network was down, say) and the server sees
  // the end after it. `unsent` goes out first as far as the socket takes it now: a line cut
  // short there is one that the server drops.
  void endConnection(Ending ending, std::string_view unsent) {
    if (!connection_.isOpen()) return;
    if (ending == Ending::reset) {
      connection_.closeWithReset();
      return;
    }
    if (!unsent.empty()) (void)connection_.send(unsent);
    (void)connection_.shutdownSend();
    connection_.close();
  }

  // Waits up to kEchoWait for the echoes of the lines sent, sending what is left meanwhile, then
  // ends the connection: with a reset when they all came back, otherwise in order. The echoes
  // show like any line.
  void leave() {
    const auto deadline = Clock::now() + kEchoWait;
    bool open = session_.link() == Link::connected;
    while (open && (session_.awaitedEchoes() > 0 || !session_.outbox().empty()) &&
           Clock::now() < deadline) {
      connection_.waitReadable(
          std::min(kPollAgain, std::chrono::ceil<milliseconds>(deadline - Clock::now())));
      char buffer[65536];
      for (;;) {
        const IoResult r = connection_.receive(buffer, sizeof buffer);
        if (r.outcome == IoOutcome::done) {
          session_.received(std::string_view(buffer, r.bytes));
          continue;
        }
        open = r.outcome == IoOutcome::wouldBlock;
        break;
      }
      if (open && !session_.outbox().empty()) {
        const IoResult r = connection_.send(session_.outbox());
        if (r.outcome == IoOutcome::done) session_.sent(r.bytes);
        if (r.outcome == IoOutcome::failed) open = false;
      }
    }
    draw();
    endConnection(session_.ending(), session_.outbox());
  }

  void receive() {
    char buffer[65536];
    for (size_t taken = 0; taken < kReceiveBudget;) {
      const IoResult r = connection_.receive(buffer, sizeof buffer);
      if (r.outcome == IoOutcome::done) {
        taken += r.bytes;
        session_.received(std::string_view(buffer, r.bytes));
        continue;
      }
      if (r.outcome == IoOutcome::ended) lost("the server closed the connection");
      if (r.outcome == IoOutcome::failed) lost(r.status.error);
      return;
    }
  }

  void send() {
    while (session_.link() == Link::connected && !session_.outbox().empty()) {
      const IoResult r = connection_.send(session_.outbox());
      if (r.outcome == IoOutcome::done) {
        session_.sent(r.bytes);
      } else {
        if (r.outcome == IoOutcome::failed) lost(r.status.error);
        return;
      }
    }
  }

  void lost(const std::string& reason) {
    connection_.close();
    session_.connectionLost(reason, Clock::now());
  }

  void finishAttempt() {
    if (!attempt_) return;
    if (session_.link() != Link::connecting) {
      attempt_.reset();  // given up (the session was left meanwhile)
      return;
    }
    ChatConnection fresh;
    const std::optional<Status> outcome = attempt_->poll(fresh);
    if (!outcome) return;
    attempt_.reset();
    if (!outcome->ok()) {
      session_.connectFailed(*outcome, Clock::now());
      return;
    }
    connection_ = std::move(fresh);
    session_.connected(connection_.address(), connection_.source());
  }

  void startTask() {
    const SessionTask task = session_.takeTask(Clock::now());
    if (task.kind == SessionTask::Kind::connect) {
      attempt_.emplace(task.target, kChatPort, kConnectTimeout, sourcePort_);
    } else if (task.kind == SessionTask::Kind::discover) {
      discover();
      startTask();  // the connect to what it found
    }
  }

  // Discovery waits on the terminal, so keys, resizes and the end keep working meanwhile.
  void discover() {
    draw();
    const DiscoveryResult found =
        discoverServers(discoveryWait_, true, [this](Waitable socket, milliseconds timeout) {
          std::vector<Key> keys;
          handleTerminal(terminal_.wait(socket, timeout, keys), keys);
          draw();
          return !session_.finished() && session_.link() == Link::discovering;
        });
    if (!found.abandoned) session_.discovered(found, Clock::now());
  }

  // Takes what the self-update's work has to say, and starts what the session asks for.
  void followUpdate() {
    if (session_.finished()) return;
    if (updateWork_) {
      UpdateWork::Report report = updateWork_->take();
      if (report.progress) session_.updateProgressed(*report.progress);
      if (report.checked) session_.updateChecked(*report.checked);
      if (report.downloaded) {
        session_.updateDownloaded(*report.downloaded);
        // Taken, the file is ours: unless the session hands it over, it goes. (A setup.exe
        // is the person's, named to them.)
        const DownloadResult& downloaded = *report.downloaded;
        if (downloaded.ok && !downloaded.setup && session_.handOverFile() != downloaded.file) {
          discardDownload(downloaded);
        }
      }
      if (report.checked || report.downloaded) updateWork_.reset();
    }
    switch (session_.takeUpdateJob()) {
      case UpdateJob::none:
        return;
      case UpdateJob::check:
        if (!updateReady_.ok()) {
          CheckResult unavailable;
          unavailable.line = "cannot update: " + updateReady_.error;
          session_.updateChecked(unavailable);
          return;
        }
        updateWork_ = UpdateWork::check(update_);
        downloading_ = false;
        return;
      case UpdateJob::download:
        updateWork_ = UpdateWork::download(update_, session_.updateOffer());
        downloading_ = true;
        return;
    }
  }

  void draw() {
    const std::string screen = session_.takeScreen();
    if (!screen.empty()) terminal_.write(screen);
  }

  Terminal& terminal_;
  ChatConnection connection_;
  ChatSession session_;
  milliseconds discoveryWait_;
  uint16_t sourcePort_;
  std::optional<ConnectAttempt> attempt_;
  const UpdateSettings& update_;
  const Status& updateReady_;
  std::unique_ptr<UpdateWork> updateWork_;
  bool downloading_ = false;  // updateWork_ is a download
};

}  // namespace

SessionEnd runChatSession(Terminal& terminal, ChatConnection connection,
                          const SessionSettings& settings, const UpdateSettings& update,
                          const Status& updateReady) {
  return Loop(terminal, std::move(connection), settings, update, updateReady).run();
}
