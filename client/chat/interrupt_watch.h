// Ctrl-C and the requests to end while `quorv-chat --update` works, so that it stops its work
// cleanly (a download deletes what it has written) instead of dying in the middle of it.
// Linux: SIGINT, SIGTERM and SIGHUP (interrupt_watch_posix.cpp); Windows: the console's Ctrl-C,
// Ctrl-Break and close events (interrupt_watch_win.cpp).
#pragma once

class InterruptWatch {
 public:
  InterruptWatch();   // from now on the requests are noted instead of ending the process
  ~InterruptWatch();  // as before again
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  bool interrupted() const;
  // Once the work has stopped: on Linux the process ends by the signal that came, as it would
  // have without the watch, so that its parent sees why; on Windows it returns, and the caller
  // ends with a failure.
  void endByIt();
};
