// Two threads: this one receives and writes standard output; a sender reads standard input
// and sends. Standard input can't be waited on beside a socket on every platform (a Windows
// pipe can't), so it gets a thread of its own that may block in its read; receiving never
// waits for it, so a server that fills our receive buffer is always drained.
#include "plain_mode.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "console.h"
#include "failure_messages.h"
#include "input/standard_input.h"
#include "screen/safe_text.h"
#include "screen/terminal.h"

namespace {

constexpr std::chrono::milliseconds kWaitSlice{500};

struct Shared {
  std::atomic<bool> inputEnded{false};  // set before the half-close goes out
  std::atomic<bool> stop{false};        // the receiver has finished: the sender gives up
};

// Sends all of `data`; false once the connection failed or the receiver finished.
bool sendAll(ChatConnection& connection, std::string_view data, const Shared& shared) {
  while (!data.empty()) {
    if (shared.stop) return false;
    const IoResult r = connection.send(data);
    if (r.outcome == IoOutcome::done) {
      data.remove_prefix(r.bytes);
    } else if (r.outcome == IoOutcome::wouldBlock) {
      connection.sendWait(kWaitSlice);
    } else {
      return false;  // the receiver meets the same failure and reports it
    }
  }
  return true;
}

void sendInput(ChatConnection& connection, Shared& shared) {
  char buffer[16384];
  for (;;) {
    const long n = readStandardInput(buffer, sizeof buffer);
    if (n <= 0) break;  // the end of input; a failed read ends it too
    if (!sendAll(connection, std::string_view(buffer, static_cast<size_t>(n)), shared)) return;
  }
  shared.inputEnded = true;
  (void)connection.shutdownSend();
}

}  // namespace

int runPlainMode(ChatConnection& connection) {
  Shared shared;
  std::thread sender([&]() noexcept {
    try {
      sendInput(connection, shared);
    } catch (const std::exception& e) {
      // Nothing is sent from here on; the server's lines are still written.
      printLine(std::string("quorv-chat: sending failed: ") + e.what(), ConsoleStream::err);
    }
  });
  // Into a pipe or a file the bytes go as they are; a terminal gets them made safe.
  const bool terminal = Terminal::outputIsTerminal();
  SafeTerminalStream safe;
  std::string failure;
  char buffer[65536];
  for (bool open = true; open;) {
    const IoResult r = connection.receive(buffer, sizeof buffer);
    switch (r.outcome) {
      case IoOutcome::done:
        if (terminal) {
          consoleWrite(ConsoleStream::out, safe.feed(std::string_view(buffer, r.bytes)));
        } else {
          consoleWrite(ConsoleStream::out, std::string_view(buffer, r.bytes));
        }
        break;
      case IoOutcome::wouldBlock:
        connection.waitReadable(kWaitSlice);
        break;
      case IoOutcome::ended:
        if (!shared.inputEnded) failure = "the server closed the connection";
        open = false;
        break;
      case IoOutcome::failed:
        failure = r.status.error;
        open = false;
        break;
    }
  }
  shared.stop = true;
  if (terminal) consoleWrite(ConsoleStream::out, safe.finish());
  if (failure.empty()) {
    sender.join();
    return 0;
  }
  printLine("quorv-chat: " + plainModeLostMessage(connection.address(), failure),
            ConsoleStream::err);
  // The sender may be blocked reading standard input for good: the process ends without
  // waiting for it (nothing is buffered: every write above went straight to its descriptor).
  sender.detach();
  std::_Exit(1);
}
