#include <unistd.h>

#include <cerrno>

#include "standard_input.h"

long readStandardInput(char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}
