#include <unistd.h>

#include "web_platform.h"

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void watchStandardInputForStop(void (*)()) {}
