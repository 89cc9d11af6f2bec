// The only place where the server catches exceptions: at the entry of each of its threads.
//
// The logic reports its failures as values, but something can still escape it (a
// std::bad_alloc when memory runs out, say), and an exception that leaves a thread's entry ends
// the whole process. So each server thread runs its work through runGuarded, which reports what
// escaped, and then decides what comes next: a client handler still ends its client (removal,
// leave, close); the accept loop and the discovery responder pause and serve on.
#pragma once

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "lock.h"

// What escapes is most likely memory running out: a loop that goes on after it pauses first
// rather than spin and fill the console.
inline constexpr std::chrono::milliseconds kPauseAfterException{100};

// Prints "[DEBUG] <context> (<subject>): <what>" as one console line, or without the part in
// parentheses when `subject` is empty. It needs no memory of its own, so it can report memory
// running out; a line too long for its buffer is cut short.
void reportEscaped(std::string_view context, std::string_view subject,
                   std::string_view what) noexcept EXCLUDES(mu);

// Runs `work()`. If anything escapes it, reports it (with `subject` as it is by then) and
// returns false.
template <typename Work>
bool runGuarded(std::string_view context, const std::string& subject, Work&& work) noexcept
    EXCLUDES(mu) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    reportEscaped(context, subject, e.what());
  } catch (...) {
    reportEscaped(context, subject, "unknown exception");
  }
  return false;
}
