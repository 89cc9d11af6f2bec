#include <unistd.h>

#include "driver_terminal.h"

std::string terminalOwnership() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  if (foreground < 0) return "no terminal";
  return foreground == ::getpgrp() ? "foreground" : "background";
}
