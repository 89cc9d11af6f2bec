/*
 * Runs the interactive chat as one Session loop. Each pass waits on the terminal and, while
 * connected, on the server socket. It then handles keys, reads and parses incoming lines, and
 * pushes out queued bytes. After a loss it reconnects, doubling the back-off after each failed
 * try. Screen output is collected in one buffer and written once per pass, with the input row
 * cleared before it and drawn again after it. When the server was found by discovery, a reconnect
 * runs discovery again while still serving keys.
 */
#include "chat_session.h"

#include <algorithm>
#include <vector>

#include "discovery_client.h"
#include "discovery_plan.h"
#include "incoming_lines.h"
#include "input_command.h"
#include "line_editor.h"
#include "presenter.h"
#include "protocol.h"
#include "safe_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// retryLater doubles the back-off before each wait, and a loss or a success resets it to 1 s.
// After a loss the first try is 1 s later, and further failures wait 2, 4, 8, 16, then 30 s each
// time.
constexpr std::chrono::seconds kFirstBackoff{1};
constexpr std::chrono::seconds kLongestBackoff{30};
constexpr std::chrono::milliseconds kConnectTimeout{3000};
// While bytes wait to be sent, the loop looks again this often (a POSIX terminal's wait watches
// readability only).
constexpr std::chrono::milliseconds kSendRetry{20};
// At most this much is read from the socket before keys get their turn again.
constexpr size_t kReceiveBudget = 1024 * 1024;

// Without colour the text comes back unchanged; with colour it is wrapped in escape sequences that
// set the text's look and then reset it.
std::string quiet(std::string_view text, bool colour) {
  if (!colour) return std::string(text);
  return "\x1b[2m" + std::string(text) + "\x1b[0m";
}

std::string secondsText(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

class Session {
 public:
  Session(Terminal& terminal, ChatConnection connection, const SessionSettings& settings)
      : terminal_(terminal),
        connection_(std::move(connection)),
        settings_(settings),
        editor_("> ") {
    // A connection that is not open starts the loop on the reconnect path, and the attempt is due
    // at once because nextAttempt_ starts at the clock's epoch.
    connected_ = connection_.isOpen();
    address_ = connection_.address();
    editor_.setColumns(terminal_.columns());
  }

  // The loop runs until exitCode_ is set. The input row is cleared and the terminal restored on
  // every way out.
  int run() {
    redraw_ = true;
    flushScreen();
    while (exitCode_ < 0) {
      std::vector<Key> keys;
      const WaitResult w =
          terminal_.wait(connected_ ? connection_.waitable() : kNoWaitable, nextTimeout(), keys);
      if (!handleWait(w, keys)) break;
      // receiveAll may call lose(), so the checks that follow see the loss in the same pass: the
      // outbox is skipped and a reconnect is tried once it is due.
      if (connected_ && w.otherReady) receiveAll();
      if (connected_ && !outbox_.empty()) flushOutbox();
      if (!connected_ && Clock::now() >= nextAttempt_) attemptReconnect();
      flushScreen();
    }
    terminal_.write(editor_.clear());
    terminal_.restore();
    return exitCode_;
  }

 private:
  std::chrono::milliseconds nextTimeout() const {
    if (connected_) return outbox_.empty() ? std::chrono::milliseconds(1000) : kSendRetry;
    // Disconnected, it waits until the next attempt, limited to 0–1000 ms. For example, with 2.3 s
    // left it waits 1000 ms and then loops again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextAttempt_ - Clock::now());
    return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(1000));
  }

  // Keys, a resize or the end of the terminal; false when the loop must end.
  bool handleWait(const WaitResult& w, const std::vector<Key>& keys) {
    // A terminal that closed ends the session with exit code 1.
    if (w.closed) {
      exitCode_ = 1;
      return false;
    }
    if (w.resized) {
      editor_.setColumns(terminal_.columns());
      redraw_ = true;
    }
    for (const Key& key : keys) {
      handleKey(key);
      // Keys that come after a quit or end-of-input key in the same batch are dropped.
      if (exitCode_ >= 0) return false;
    }
    return true;
  }

  void handleKey(const Key& key) {
    std::string line;
    redraw_ = true;
    switch (editor_.apply(key, line)) {
      case LineEditor::Result::none:
        break;
      case LineEditor::Result::submit:
        handleInput(line);
        break;
      case LineEditor::Result::eof:
      // End of input and interrupt both quit with exit code 0.
      case LineEditor::Result::interrupt:
        exitCode_ = 0;
        break;
    }
  }

  void handleInput(const std::string& line) {
    const Input input = parseInput(line);
    switch (input.kind) {
      case InputKind::nothing:
        break;
      case InputKind::send:
        if (connected_) {
          // The line feed ends the line for the server. Whatever the socket does not take now
          // stays in outbox_ for later passes.
          outbox_ += input.text;
          outbox_ += '\n';
          flushOutbox();
        } else {
          show(quiet("not connected: the line is kept, to send once connected again", colour()));
          keepTyped(line);
        }
        break;
      case InputKind::quit:
        exitCode_ = 0;
        break;
      case InputKind::help: {
        const std::string help = helpText();
        // Shows the help one line at a time, so each line gets its own carriage return and line
        // feed from show().
        size_t start = 0;
        while (start < help.size()) {
          size_t end = help.find('\n', start);
          if (end == std::string::npos) end = help.size();
          show(help.substr(start, end - start));
          start = end + 1;
        }
        break;
      }
      case InputKind::reconnect:
        if (connected_) {
          connection_.close();
          connected_ = false;
        }
        show(quiet("reconnecting", colour()));
        // The next attempt is due now with the shortest back-off, so the run loop reconnects later
        // in this same pass.
        backoff_ = kFirstBackoff;
        nextAttempt_ = Clock::now();
        break;
      case InputKind::unknown:
        // Quotes only the first word of the line, which is the command name.
        show(quiet("unknown command " + line.substr(0, line.find(' ')) +
                       " (/help lists the commands; start a message with // to send a /)",
                   colour()));
        break;
      case InputKind::tooLong:
        show(quiet("not sent: the line is longer than the server's limit of 65,536 bytes",
                   colour()));
        keepTyped(line);
        break;
    }
  }

  // Puts a line that could not go out back into the editor.
  void keepTyped(const std::string& line) {
    std::string unused;
    // Puts the whole line back in the editor as a single text key.
    editor_.apply(Key{KeyCode::text, line}, unused);
  }

  void receiveAll() {
    char buffer[65536];
    size_t taken = 0;
    // For example, 16 full 64 KiB reads reach the budget; anything still waiting is read on a
    // later pass.
    while (connected_ && taken < kReceiveBudget) {
      const IoResult r = connection_.receive(buffer, sizeof buffer);
      if (r.outcome == IoOutcome::done) {
        taken += r.bytes;
        std::vector<std::string> lines;
        incoming_.feed(std::string_view(buffer, r.bytes), lines);
        for (const std::string& line : lines) handleLine(line);
      } else if (r.outcome == IoOutcome::wouldBlock) {
        return;
      } else if (r.outcome == IoOutcome::ended) {
        lose("the server closed the connection");
      } else {
        lose(r.status.error);
      }
    }
  }

  void handleLine(const std::string& line) {
    const ChatLine parsed = parseChatLine(line);
    // Only the first [USERNAME] line after a connect sets the user's own name and announces it.
    // Later ones go through present() like any other line.
    if (parsed.kind == LineKind::username && myName_.empty()) {
      myName_ = std::string(parsed.name);
      show("connected to " + address_ + " as " + safeForTerminal(parsed.name));
      return;
    }
    const Shown shown = present(parsed, myName_, colour());
    if (!shown.visible) return;
    show(shown.text);
    if (shown.bell) screen_ += '\a';
  }

  // Bytes are erased only as the socket takes them, so after a partial send the rest stays in
  // order for the next try.
  void flushOutbox() {
    while (!outbox_.empty()) {
      const IoResult r = connection_.send(outbox_);
      if (r.outcome == IoOutcome::done) {
        outbox_.erase(0, r.bytes);
      } else if (r.outcome == IoOutcome::wouldBlock) {
        return;
      } else {
        lose(r.status.error);
        return;
      }
    }
  }

  void lose(const std::string& reason) {
    connection_.close();
    connected_ = false;
    // Unsent bytes are dropped, not sent again after the reconnect.
    outbox_.clear();
    backoff_ = kFirstBackoff;
    nextAttempt_ = Clock::now() + backoff_;
    show(quiet("connection to " + address_ + " lost: " + reason + "; reconnecting in " +
                   secondsText(backoff_),
               colour()));
  }

  void attemptReconnect() {
    std::string target = settings_.server;
    // Discovery waits through the terminal, so keys and resizes are still handled while it runs. A
    // quit during discovery returns before any connect is tried.
    if (settings_.discovered) {
      flushScreen();
      DiscoveryResult found =
          discoverServers(settings_.discoveryWait, true,
                          [this](Waitable socket, std::chrono::milliseconds timeout) {
                            std::vector<Key> keys;
                            const WaitResult w = terminal_.wait(socket, timeout, keys);
                            const bool go = handleWait(w, keys);
                            flushScreen();
                            return go;
                          });
      if (found.abandoned || exitCode_ >= 0) return;
      if (!found.status.ok() || found.servers.empty()) {
        retryLater(found.portTaken ? "UDP port 9001 is taken on this host"
                                   : "no server answered discovery");
        return;
      }
      // The first server in the discovery result is the one dialled.
      target = found.servers.front();
    }
    flushScreen();
    ChatConnection fresh;
    if (Status s = fresh.connect(target, kChatPort, kConnectTimeout); !s.ok()) {
      retryLater("cannot connect to " + target + " port 8000: " + s.error);
      return;
    }
    // Only a successful connect replaces connection_. The name and the partial-line state are then
    // reset, so the new server's [USERNAME] line is taken as the user's name again.
    connection_ = std::move(fresh);
    connected_ = true;
    address_ = connection_.address();
    myName_.clear();
    incoming_.reset();
    backoff_ = kFirstBackoff;
  }

  void retryLater(const std::string& why) {
    // Doubles the wait up to 30 s, for example 16 s becomes 30 s, not 32 s.
    backoff_ = std::min(backoff_ * 2, std::chrono::seconds(kLongestBackoff));
    nextAttempt_ = Clock::now() + backoff_;
    show(quiet(why + "; next try in " + secondsText(backoff_), colour()));
  }

  // Queues one line for the screen, above the input row.
  void show(const std::string& text) {
    screen_ += text;
    screen_ += "\r\n";
  }

  // One write for everything queued: the input row cleared, the lines, the row drawn again.
  void flushScreen() {
    // Lines and the input row go out in one write; with no lines, the input row is redrawn only
    // when a key or a resize asked for it.
    if (!screen_.empty()) {
      terminal_.write(editor_.clear() + screen_ + editor_.render());
      screen_.clear();
    } else if (redraw_) {
      terminal_.write(editor_.render());
    }
    redraw_ = false;
  }

  bool colour() const { return settings_.colour; }

  Terminal& terminal_;
  ChatConnection connection_;
  SessionSettings settings_;
  LineEditor editor_;
  IncomingLines incoming_;
  bool connected_ = false;
  std::string address_;
  std::string myName_;
  std::string outbox_;
  std::string screen_;
  bool redraw_ = false;
  // Below zero while running; any value of 0 or more ends the loop and is returned by run().
  int exitCode_ = -1;
  std::chrono::seconds backoff_ = kFirstBackoff;
  Clock::time_point nextAttempt_{};
};

}  // namespace

int runChatSession(Terminal& terminal, ChatConnection connection, const SessionSettings& settings) {
  return Session(terminal, std::move(connection), settings).run();
}
