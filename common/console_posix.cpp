#include <unistd.h>

#include <cerrno>

#include "console.h"

void consoleWrite(ConsoleStream stream, std::string_view text) {
  const int fd = stream == ConsoleStream::err ? STDERR_FILENO : STDOUT_FILENO;
  // One write() takes the whole line; the loop only finishes a write that a signal cut short.
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}
