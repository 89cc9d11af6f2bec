#include "thread_guard.h"

#include <algorithm>
#include <cstring>

#include "server_console.h"

void reportEscaped(std::string_view context, std::string_view subject,
                   std::string_view what) noexcept {
  char line[512];
  size_t used = 0;
  const auto append = [&](std::string_view text) {
    // One byte stays free for the line feed.
    const size_t n = std::min(text.size(), sizeof line - 1 - used);
    std::memcpy(line + used, text.data(), n);
    used += n;
  };
  append("[DEBUG] ");
  append(context);
  if (!subject.empty()) {
    append(" (");
    append(subject);
    append(")");
  }
  append(": ");
  append(what);
  line[used++] = '\n';
  serverPrint(std::string_view(line, used));
}
