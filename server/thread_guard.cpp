#include "thread_guard.h"

#include "fixed_line.h"
#include "server_console.h"

void reportEscaped(std::string_view context, std::string_view subject,
                   std::string_view what) noexcept {
  FixedLine line;
  line.append("[DEBUG] ");
  line.append(context);
  if (!subject.empty()) {
    line.append(" (");
    line.append(subject);
    line.append(")");
  }
  line.append(": ");
  line.append(what);
  serverPrint(line.finish());
}
