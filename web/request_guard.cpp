#include "request_guard.h"

#include "console.h"
#include "fixed_line.h"

void reportToStandardError(std::string_view line) { consoleWrite(ConsoleStream::err, line); }

void reportFailure(std::string_view context, std::string_view what, FailureSink sink) noexcept {
  FixedLine line;
  line.append("quorv-web: ");
  line.append(context);
  line.append(": ");
  line.append(what);
  sink(line.finish());
}
