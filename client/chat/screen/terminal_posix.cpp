// The interactive terminal on Linux: termios raw mode, one poll() over the terminal, the
// caller's descriptor and a self-pipe that the signal handlers write to.
//
// SIGWINCH, SIGTERM, SIGHUP and SIGINT only note the signal and write a byte to the pipe (all
// a handler may safely do); wait() turns that into `resized`, `closed` or an interrupt key.
// The terminal is restored by restore() and at exit; the caller ends the process when wait()
// says closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "input/key_decoder.h"
#include "terminal.h"

namespace {

// The signals that the terminal handles while it is raw.
constexpr std::array<int, 4> kHandled = {SIGWINCH, SIGTERM, SIGHUP, SIGINT};

struct State {
  bool entered = false;
  bool exitHookInstalled = false;
  termios saved{};
  std::array<struct sigaction, kHandled.size()> previous{};
  int wakeRead = -1;
  int wakeWrite = -1;
  KeyDecoder decoder;
};

State state;
volatile std::sig_atomic_t resizeSignalled = 0;
volatile std::sig_atomic_t interruptSignalled = 0;
volatile std::sig_atomic_t endSignal = 0;

// How long a lone ESC waits for the rest of a sequence before it counts as a key.
constexpr std::chrono::milliseconds kEscapeWait{50};

void onSignal(int signal) {
  const int saved = errno;
  if (signal == SIGWINCH) {
    resizeSignalled = 1;
  } else if (signal == SIGINT) {
    interruptSignalled = 1;
  } else {
    endSignal = signal;
  }
  if (state.wakeWrite >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(state.wakeWrite, &byte, 1);
  }
  errno = saved;
}

// At exit the terminal is restored; a process that SIGTERM or SIGHUP asked to end then ends by
// that signal after all, so that its parent sees why it ended.
void restoreAtExit() {
  Terminal{}.restore();
  if (const int signal = endSignal; signal != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

void drainWakePipe() {
  char buffer[64];
  while (::read(state.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

bool Terminal::isInteractive() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

bool Terminal::outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

Status Terminal::enter() {
  if (state.entered) return Status::success();
  if (!isInteractive()) return Status::failure("standard input or output is not a terminal");
  if (tcgetattr(STDIN_FILENO, &state.saved) != 0) {
    return Status::failure("cannot read the terminal's settings");
  }
  if (state.wakeRead < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return Status::failure("cannot make a pipe");
    state.wakeRead = fds[0];
    state.wakeWrite = fds[1];
  }
  termios raw = state.saved;
  // No line editing, echo or signal keys (Ctrl-C, Ctrl-Z, Ctrl-\ arrive as bytes), no flow
  // control or CR-to-LF mapping; output processing stays, so "\n" still starts a new row.
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The handlers come only once the terminal is raw: a failure here (EIO in a background job)
  // leaves plain mode with Ctrl-C and SIGTERM as they were.
  int rc;
  do {
    rc = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Status::failure("cannot put the terminal into raw mode");
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kHandled.size(); ++i) sigaction(kHandled[i], &action, &state.previous[i]);
  if (!state.exitHookInstalled) {
    state.exitHookInstalled = true;
    std::atexit(restoreAtExit);
  }
  state.entered = true;
  return Status::success();
}

void Terminal::restore() {
  if (!state.entered) return;
  state.entered = false;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
  // A signal that came meanwhile is still noted (endSignal): the exit hook raises it again.
  for (size_t i = 0; i < kHandled.size(); ++i) sigaction(kHandled[i], &state.previous[i], nullptr);
}

int Terminal::columns() const {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void Terminal::write(std::string_view utf8) {
  while (!utf8.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, utf8.data(), utf8.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;
    }
    utf8.remove_prefix(static_cast<size_t>(n));
  }
}

WaitResult Terminal::wait(Waitable other, std::chrono::milliseconds timeout,
                          std::vector<Key>& keys) {
  WaitResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (resizeSignalled) {
      resizeSignalled = 0;
      result.resized = true;
    }
    if (interruptSignalled) {
      interruptSignalled = 0;
      keys.push_back(Key{KeyCode::interrupt, {}});
    }
    if (endSignal != 0) result.closed = true;
    if (result.resized || result.closed || result.otherReady || !keys.empty()) return result;

    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    const bool escapeWaits = state.decoder.pending();
    if (escapeWaits && left > kEscapeWait) left = kEscapeWait;

    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                     {state.wakeRead, POLLIN, 0},
                     {static_cast<int>(other.handle), POLLIN, 0}};
    const nfds_t count = other.valid() ? 3 : 2;
    const int n = ::poll(fds, count, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      result.closed = true;
      return result;
    }
    if (n == 0) {
      if (escapeWaits) {
        state.decoder.flush(keys);
        if (!keys.empty()) return result;
      }
      if (std::chrono::steady_clock::now() >= deadline) return result;
      continue;
    }
    if (fds[1].revents != 0) drainWakePipe();
    if (count == 3 && fds[2].revents != 0) result.otherReady = true;
    if (fds[0].revents & POLLIN) {
      char buffer[4096];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got > 0) {
        state.decoder.feed(std::string_view(buffer, static_cast<size_t>(got)), keys);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        result.closed = true;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      result.closed = true;
    }
  }
}
