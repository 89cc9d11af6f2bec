// Which failures of a bind to a chosen source, and of a connect from it, mean that the source
// can't be had (so the caller connects from any port and says why), on both builds with the
// platform's own codes. The sockets themselves: tests/chat/wire/chat_connection_test.cpp.
#include "source_binding.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#endif

namespace {

TEST(SourceBinding, WhatEachFailureMeans) {
  const struct {
    unsigned long code;
    SourceProblem atBind;
    SourceProblem atConnect;
  } cases[] = {
#ifdef _WIN32
      {WSAEADDRINUSE, SourceProblem::taken, SourceProblem::stillInUse},
      // An excluded port range, or a socket that holds the port with SO_EXCLUSIVEADDRUSE.
      {WSAEACCES, SourceProblem::refused, SourceProblem::none},
      {WSAENOBUFS, SourceProblem::other, SourceProblem::none},
      {WSAECONNREFUSED, SourceProblem::other, SourceProblem::none},
      {WSAETIMEDOUT, SourceProblem::other, SourceProblem::none},
      {WSAENETUNREACH, SourceProblem::other, SourceProblem::none},
      {WSAEADDRNOTAVAIL, SourceProblem::other, SourceProblem::none},
#else
      {EADDRINUSE, SourceProblem::taken, SourceProblem::stillInUse},
      // Linux: the four-tuple is in use, or in TIME_WAIT without timestamps.
      {EADDRNOTAVAIL, SourceProblem::other, SourceProblem::stillInUse},
      {EACCES, SourceProblem::refused, SourceProblem::none},
      {ENOBUFS, SourceProblem::other, SourceProblem::none},
      {ECONNREFUSED, SourceProblem::other, SourceProblem::none},
      {ETIMEDOUT, SourceProblem::other, SourceProblem::none},
      {ENETUNREACH, SourceProblem::other, SourceProblem::none},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bindProblem(c.code), c.atBind) << c.code;
    EXPECT_EQ(connectProblem(c.code), c.atConnect) << c.code;
  }
}

}  // namespace
