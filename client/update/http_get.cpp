#include "http_get.h"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

std::chrono::milliseconds HttpGetLimits::whole() const {
  if (wholeTime) return *wholeTime;
  return answerTime + silenceTime + std::chrono::milliseconds(maxBodyBytes * 1000 / kLowestRate);
}

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

FetchResult failed(FetchFailure failure, std::string error) {
  return FetchResult{failure, std::move(error)};
}

// The text that says what went wrong at the socket, for people.
std::string describe(const beast::error_code& ec) { return ec.message(); }

class Fetch {
 public:
  Fetch(asio::io_context& io, const HttpLocation& location, const HttpGetLimits& limits,
        const HttpGetCallbacks& callbacks)
      : io_(io),
        resolver_(io),
        stream_(io),
        location_(location),
        limits_(limits),
        callbacks_(callbacks) {}

  // Ends the transfer from any thread: whatever waits completes with operation_aborted. The
  // socket is closed, not only cancelled: under Wine 8 a cancel (CancelIoEx) left a read in the
  // middle of a body pending until its own timer ran out, 10 s later (seen in
  // tests/chat/update_work_test.cpp); a close ends it at once on every platform.
  void cancel() {
    asio::post(io_, [this] {
      cancelled_ = true;
      resolver_.cancel();
      stream_.close();
    });
  }

  asio::awaitable<FetchResult> run() {
    const FetchResult result = co_await transfer();
    if (cancelled_) co_return failed(FetchFailure::cancelled, "cancelled");
    co_return result;
  }

 private:
  asio::awaitable<FetchResult> transfer() {
    // The answer's deadline covers resolving too: a name that no one resolves is a source
    // that does not answer.
    const auto start = std::chrono::steady_clock::now();
    end_ = start + limits_.whole();
    const auto deadline = std::min(start + limits_.answerTime, end_);
    asio::steady_timer resolveTimer(io_, deadline);
    resolveTimer.async_wait([this](const beast::error_code& ec) {
      if (!ec) resolver_.cancel();
    });
    auto [resolveError, endpoints] =
        co_await resolver_.async_resolve(location_.host, location_.port, kNoThrow);
    resolveTimer.cancel();
    if (resolveError == asio::error::operation_aborted && !cancelled_) {
      co_return failed(FetchFailure::timedOut, noAnswer());
    }
    if (resolveError) {
      co_return failed(FetchFailure::unreachable,
                       "cannot find " + location_.host + ": " + describe(resolveError));
    }

    stream_.expires_at(deadline);
    auto [connectError, endpoint] = co_await stream_.async_connect(endpoints, kNoThrow);
    if (connectError == beast::error::timeout) {
      co_return failed(FetchFailure::timedOut, noAnswer());
    }
    if (connectError) {
      co_return failed(FetchFailure::unreachable, "cannot connect to " + location_.host + " port " +
                                                      location_.port + ": " +
                                                      describe(connectError));
    }

    http::request<http::empty_body> request{http::verb::get, location_.target, 11};
    const bool ipv6 = location_.host.find(':') != std::string::npos;
    request.set(http::field::host,
                (ipv6 ? "[" + location_.host + "]" : location_.host) + ":" + location_.port);
    request.set(http::field::user_agent, "quorv-chat");
    request.set(http::field::connection, "close");
    auto [writeError, written] = co_await http::async_write(stream_, request, kNoThrow);
    if (writeError) co_return socketFailure(writeError);

    beast::flat_buffer buffer;
    http::response_parser<http::buffer_body> parser;
    // Unlimited while the header is read, so that the status is judged before the length.
    parser.body_limit(boost::none);
    auto [headerError, headerBytes] =
        co_await http::async_read_header(stream_, buffer, parser, kNoThrow);
    if (headerError) co_return socketFailure(headerError);
    answered_ = true;
    const auto status = parser.get().result_int();
    if (status != 200) {
      co_return failed(FetchFailure::notServed,
                       "HTTP " + std::to_string(status) + " " + std::string(parser.get().reason()));
    }
    std::optional<uint64_t> length;
    if (const auto given = parser.content_length()) length = *given;
    if (length && *length > limits_.maxBodyBytes) co_return tooLarge();
    parser.body_limit(limits_.maxBodyBytes);
    if (callbacks_.onHeader) callbacks_.onHeader(length);

    std::array<char, 64 * 1024> piece;
    while (!parser.is_done()) {
      parser.get().body().data = piece.data();
      parser.get().body().size = piece.size();
      // One read from the socket at a time, each with its own silence deadline, and whatever
      // it brought handed on at once: a slow source that keeps sending is waited for, and its
      // progress shows, however long a piece takes to fill (async_read would wait for a whole
      // piece within one deadline).
      stream_.expires_at(std::min(std::chrono::steady_clock::now() + limits_.silenceTime, end_));
      auto [readError, readBytes] =
          co_await http::async_read_some(stream_, buffer, parser, kNoThrow);
      if (readError && readError != http::error::need_buffer) co_return socketFailure(readError);
      const size_t got = piece.size() - parser.get().body().size;
      if (got == 0) continue;
      const Status taken = callbacks_.onBody(std::string_view(piece.data(), got));
      if (!taken.ok()) co_return failed(FetchFailure::refusedBySink, taken.error);
    }
    co_return FetchResult{};
  }

  std::string noAnswer() const {
    return "no answer from " + location_.host + " within " +
           std::to_string(limits_.answerTime.count() / 1000) + " s";
  }

  FetchResult tooLarge() const {
    return failed(FetchFailure::tooLarge,
                  "larger than " + std::to_string(limits_.maxBodyBytes) + " bytes");
  }

  FetchResult socketFailure(const beast::error_code& ec) const {
    if (ec == beast::error::timeout) {
      if (std::chrono::steady_clock::now() >= end_) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(limits_.whole()).count();
        return failed(FetchFailure::timedOut, location_.host + " sent too slowly: the transfer " +
                                                  "did not end within " + std::to_string(seconds) +
                                                  " s");
      }
      return failed(FetchFailure::timedOut,
                    answered_ ? location_.host + " stopped sending" : noAnswer());
    }
    if (ec == http::error::body_limit) return tooLarge();
    if (ec == http::error::end_of_stream) {
      return failed(FetchFailure::other,
                    location_.host + " closed the connection without an answer");
    }
    if (ec == http::error::partial_message || ec == asio::error::connection_reset ||
        ec == asio::error::eof) {
      return failed(FetchFailure::cutShort, "the connection ended before the whole file arrived");
    }
    return failed(FetchFailure::other, describe(ec));
  }

  asio::io_context& io_;
  tcp::resolver resolver_;
  beast::tcp_stream stream_;
  const HttpLocation& location_;
  const HttpGetLimits& limits_;
  const HttpGetCallbacks& callbacks_;
  bool cancelled_ = false;
  bool answered_ = false;                      // the response header has arrived
  std::chrono::steady_clock::time_point end_;  // of the whole transfer
};

}  // namespace

FetchResult httpGet(const HttpLocation& location, const HttpGetLimits& limits,
                    const HttpGetCallbacks& callbacks, std::stop_token stop) {
  if (stop.stop_requested()) return failed(FetchFailure::cancelled, "cancelled");
  asio::io_context io;
  Fetch fetch(io, location, limits, callbacks);
  FetchResult result = failed(FetchFailure::other, "the transfer did not finish");
  asio::co_spawn(io, fetch.run(), [&result](std::exception_ptr thrown, FetchResult done) {
    if (!thrown) result = std::move(done);
  });
  const std::stop_callback onStop(stop, [&fetch] { fetch.cancel(); });
  io.run();
  return result;
}
