// The gateway's only catches: at the entry of each request (an HTTP request, a message from a
// page, a connection accepted) and at the entry of its I/O thread.
//
// The logic reports its failures as values, but something can still escape it (std::bad_alloc
// when memory runs out, a path that the file system layer can't convert), and an exception that
// leaves a handler ends the I/O loop and with it the gateway, for everyone. So each request's
// work runs through runGuarded, which reports what escaped, once, and lets the caller answer 500
// or close that one connection; anything else that escapes a handler is reported by
// runIoReporting, which runs the loop on.
#pragma once

#include <exception>
#include <string_view>

// Where a report goes: one line, line feed included. By default standard error (the service's
// log).
using FailureSink = void (*)(std::string_view line);
void reportToStandardError(std::string_view line);

// Sends "quorv-web: <context>: <what>" as one line to `sink`. It needs no memory of its own, so
// it can report memory running out; a line too long for its buffer is cut short.
void reportFailure(std::string_view context, std::string_view what,
                   FailureSink sink = reportToStandardError) noexcept;

// Runs `work()`; if anything escapes it, reports it and returns false.
template <typename Work>
bool runGuarded(std::string_view context, Work&& work,
                FailureSink sink = reportToStandardError) noexcept {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    reportFailure(context, e.what(), sink);
  } catch (...) {
    reportFailure(context, "unknown exception", sink);
  }
  return false;
}

// Runs `run` (an I/O loop's run()) until it returns by itself. What escapes a handler is reported
// and the loop goes on with the handlers that remain: Asio's run() may be called again after a
// handler threw, without a restart().
template <typename Run>
void runIoReporting(std::string_view context, Run&& run,
                    FailureSink sink = reportToStandardError) noexcept {
  while (!runGuarded(context, run, sink)) {
  }
}
