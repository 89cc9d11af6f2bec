#include <windows.h>

#include <atomic>

#include "interrupt_watch.h"

namespace {

std::atomic<bool> noted{false};
std::atomic<bool> watching{false};

BOOL WINAPI onControl(DWORD type) {
  noted = true;
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, logging off, shutting down: Windows ends the process once this returns
  // (or after 5 s), so the work gets a moment to stop first.
  for (int i = 0; i < 40 && watching; ++i) Sleep(100);
  return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
  watching = true;
  SetConsoleCtrlHandler(onControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  watching = false;
  SetConsoleCtrlHandler(onControl, FALSE);
}

bool InterruptWatch::interrupted() const { return noted; }

void InterruptWatch::endByIt() {}
