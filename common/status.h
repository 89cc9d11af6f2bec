// A failure as a value: every call that can fail returns one, and the caller tests it at once.
//
// A failure has a kind, for the code that reacts to some failures differently, and a
// descriptive text, for people (console lines, test messages). Code tests the kind, never the
// text.
#pragma once

#include <string>
#include <utility>

enum class FailureKind {
  none,                // success
  other,               // any failure without a kind of its own (most that the platform reports)
  endOfStream,         // the peer ended the stream in an orderly way
  timedOut,            // the time allowed ran out first
  lineTooLong,         // a line grew past the reader's limit
  resourcesExhausted,  // out of descriptors, buffers or memory: worth a pause before retrying
  portTaken,           // another socket holds the port that a bind asked for
};

struct Status {
  FailureKind kind = FailureKind::none;
  std::string error;  // the failure's descriptive text; empty on success

  bool ok() const { return kind == FailureKind::none; }
  bool is(FailureKind k) const { return kind == k; }

  static Status success() { return {}; }
  static Status failure(std::string text) { return failure(FailureKind::other, std::move(text)); }
  static Status failure(FailureKind kind, std::string text) {
    return Status{kind, std::move(text)};
  }
};
