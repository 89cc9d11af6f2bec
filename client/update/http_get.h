// One HTTP/1.1 GET whose body is handed over piece by piece as it arrives, with every limit an
// update needs: a time to answer, a longest silence, a size cap and cancellation.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "status.h"
#include "update_source.h"

// The slowest transfer worth waiting for, in bytes a second: a source that sends just often
// enough to stay within the silence time, but slower than this, is given up in the end.
inline constexpr uint64_t kLowestRate = 64 << 10;

struct HttpGetLimits {
  std::chrono::milliseconds answerTime{5000};    // from the start to the end of the response header
  std::chrono::milliseconds silenceTime{10000};  // the longest wait for more body bytes, any number
  uint64_t maxBodyBytes = 0;
  // The whole transfer, from the start. Without it: the answer time, one silence, and the
  // largest body at kLowestRate (for 64 MiB, 1,024 s: about 17 minutes in all).
  std::optional<std::chrono::milliseconds> wholeTime;

  std::chrono::milliseconds whole() const;
};

enum class FetchFailure {
  none,
  unreachable,    // no such host, or nothing listens there
  timedOut,       // no answer within answerTime, silent for silenceTime, or over wholeTime
  notServed,      // an HTTP status other than 200 (the text says which)
  tooLarge,       // the body is, or would be, over maxBodyBytes
  cutShort,       // the connection ended before the whole body arrived
  refusedBySink,  // onBody reported a failure (its text is kept)
  cancelled,
  other,  // anything else: a broken response, a failed socket
};

struct FetchResult {
  FetchFailure failure = FetchFailure::none;
  std::string error;  // for people; empty on success

  bool ok() const { return failure == FetchFailure::none; }
};

struct HttpGetCallbacks {
  // Called once the header has arrived, with the body's length when the server gave one.
  std::function<void(std::optional<uint64_t> length)> onHeader;
  // Each piece of the body, in order, as it arrives (of any size). A failure stops the fetch.
  std::function<Status(std::string_view bytes)> onBody;
};

// Blocks until the body is complete, a limit is hit, or `stop` is requested.
FetchResult httpGet(const HttpLocation& location, const HttpGetLimits& limits,
                    const HttpGetCallbacks& callbacks, std::stop_token stop);
