#include <array>
#include <csignal>

#include "interrupt_watch.h"

namespace {

constexpr std::array<int, 3> kWatched = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted = 0;
std::array<struct sigaction, kWatched.size()> previous{};

void onSignal(int signal) { noted = signal; }

void restore() {
  for (size_t i = 0; i < kWatched.size(); ++i) sigaction(kWatched[i], &previous[i], nullptr);
}

}  // namespace

InterruptWatch::InterruptWatch() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kWatched.size(); ++i) {
    sigaction(kWatched[i], &action, &previous[i]);
    // What was ignored (nohup's SIGHUP, a background job's SIGINT) stays ignored.
    if (previous[i].sa_handler == SIG_IGN) sigaction(kWatched[i], &previous[i], nullptr);
  }
}

InterruptWatch::~InterruptWatch() { restore(); }

bool InterruptWatch::interrupted() const { return noted != 0; }

void InterruptWatch::endByIt() {
  const int signal = noted;
  if (signal == 0) return;
  restore();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
