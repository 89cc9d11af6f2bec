// The fuzz targets' invariant check. It holds in every build type (assert vanishes under
// NDEBUG): a broken invariant names itself on standard error and aborts, which libFuzzer reports
// as a crash and saves the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzCheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : fuzzCheckFailed(#condition, __FILE__, __LINE__))

// For a target's own bookkeeping (decoding its input, checking results): coverage feedback from
// it is worth nothing and, in loops over long data, costs most of the run time. Keep such a
// function out of line (noinline) and never inline product code into it.
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
