// The interactive console: terminal_posix.cpp (termios, poll, SIGWINCH, SIGTERM/SIGHUP) and
// terminal_win.cpp (console input records, one wait, VT output).
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "input/key.h"
#include "status.h"
#include "wire/waitable.h"

struct WaitResult {
  bool otherReady = false;  // `other` is readable / signalled
  bool resized = false;     // columns() changed
  bool closed = false;      // the terminal is gone (hang-up, console window closed) or the
                            // process was asked to end (SIGTERM, SIGHUP, close/logoff event)
};

// One per process. Restores the terminal on every way out: restore(), and by itself on
// SIGTERM/SIGHUP/SIGINT and console close events and at exit. Nothing of that is installed
// until the terminal is set up: a failed enter() leaves the process's signals as they were.
class Terminal {
 public:
  // True when standard input and output are both a terminal / console.
  static bool isInteractive();
  // True when standard output is a terminal / console (whatever standard input is).
  static bool outputIsTerminal();
  // Raw mode, key events, UTF-8 output with VT sequences. Fails when that can't be had
  // (e.g. a Windows console without VT processing): the caller then uses plain mode.
  Status enter();
  void restore();  // idempotent; the signals' and console events' own handling comes back
  int columns() const;
  void write(std::string_view utf8);  // all of it, to the screen
  // Waits up to `timeout` for keys (appended to `keys`: Ctrl-C arrives as
  // KeyCode::interrupt), for `other`, for a resize, or for the end.
  WaitResult wait(Waitable other, std::chrono::milliseconds timeout, std::vector<Key>& keys);
};
