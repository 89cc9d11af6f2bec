#include "request_guard.h"

#include <algorithm>
#include <cstring>

#include "console.h"

void reportToStandardError(std::string_view line) { consoleWrite(ConsoleStream::err, line); }

void reportFailure(std::string_view context, std::string_view what, FailureSink sink) noexcept {
  char line[512];
  size_t used = 0;
  const auto append = [&](std::string_view text) {
    // One byte stays free for the line feed.
    const size_t n = std::min(text.size(), sizeof line - 1 - used);
    std::memcpy(line + used, text.data(), n);
    used += n;
  };
  append("quorv-web: ");
  append(context);
  append(": ");
  append(what);
  line[used++] = '\n';
  sink(std::string_view(line, used));
}
