#include <poll.h>

#include <cerrno>

#include "waitable_probe.h"

bool signalled(Waitable waitable, std::chrono::milliseconds timeout) {
  pollfd p{static_cast<int>(waitable.handle), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
}

unsigned long connectionRefusedError() { return ECONNREFUSED; }

bool underWine() { return false; }
