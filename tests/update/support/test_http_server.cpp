#include "test_http_server.h"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
}

struct TestHttpServer::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<const TestResponse>> routes;
  const std::shared_ptr<const TestResponse> notFound =
      std::make_shared<const TestResponse>(TestResponse::failing(404));
  std::map<std::string, int> counts;
  // Connections that must stay open, unanswered, until the server stops.
  std::vector<std::shared_ptr<tcp::socket>> held;

  asio::awaitable<void> answer(std::shared_ptr<tcp::socket> socket) {
    std::string request;
    auto [readError, headerEnd] = co_await asio::async_read_until(
        *socket, asio::dynamic_buffer(request), "\r\n\r\n", kNoThrow);
    if (readError) co_return;
    // "GET /path HTTP/1.1"
    const size_t space = request.find(' ');
    const size_t secondSpace = request.find(' ', space + 1);
    const std::string path = request.substr(space + 1, secondSpace - space - 1);

    // Shared, not copied: the bodies are whole programs.
    std::shared_ptr<const TestResponse> response = notFound;
    {
      std::lock_guard lock(mu);
      ++counts[path];
      if (auto found = routes.find(path); found != routes.end()) response = found->second;
    }
    if (response->silent) {
      held.push_back(socket);
      co_return;
    }
    const std::string header =
        "HTTP/1.1 " + std::to_string(response->status) +
        (response->status == 200 ? " OK" : " Not Found") +
        "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(response->declaredLength.value_or(response->body.size())) +
        "\r\nConnection: close\r\n\r\n";
    const size_t sent = std::min(response->body.size(), response->cutAfter.value_or(SIZE_MAX));
    if (response->trickleBytes == 0) {
      const std::array<asio::const_buffer, 2> reply = {asio::buffer(header),
                                                       asio::buffer(response->body.data(), sent)};
      co_await asio::async_write(*socket, reply, kNoThrow);
    } else {
      auto [headerError, headerBytes] =
          co_await asio::async_write(*socket, asio::buffer(header), kNoThrow);
      asio::steady_timer gap(io);
      for (size_t at = 0; !headerError && at < sent; at += response->trickleBytes) {
        gap.expires_after(response->trickleGap);
        co_await gap.async_wait(kNoThrow);
        const size_t bytes = std::min(response->trickleBytes, sent - at);
        auto [error, written] = co_await asio::async_write(
            *socket, asio::buffer(response->body.data() + at, bytes), kNoThrow);
        if (error) co_return;
      }
    }
    if (response->stall) {
      held.push_back(socket);
      co_return;
    }
    boost::system::error_code ignored;
    socket->shutdown(tcp::socket::shutdown_both, ignored);
  }

  asio::awaitable<void> acceptLoop() {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(io);
      auto [error] = co_await acceptor.async_accept(*socket, kNoThrow);
      if (error) co_return;
      asio::co_spawn(io, answer(socket), asio::detached);
    }
  }
};

TestHttpServer::TestHttpServer() : state_(std::make_shared<State>()) {}

TestHttpServer::~TestHttpServer() {
  state_->io.stop();
  if (thread_.joinable()) thread_.join();
}

Status TestHttpServer::start(const std::string& address, uint16_t port) {
  boost::system::error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
  if (error) return Status::failure("bad address " + address);
  tcp::acceptor& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // A test that runs after another in the same process gets the same fixed port at once.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(64, error);
  if (error) {
    return Status::failure("cannot listen on " + address + ": " + error.message());
  }
  port_ = acceptor.local_endpoint().port();
  address_ = address;
  asio::co_spawn(state_->io, state_->acceptLoop(), asio::detached);
  thread_ = std::thread([state = state_] { state->io.run(); });
  return Status::success();
}

void TestHttpServer::serve(const std::string& path, TestResponse response) {
  std::lock_guard lock(state_->mu);
  state_->routes[path] = std::make_shared<const TestResponse>(std::move(response));
}

int TestHttpServer::requests(const std::string& path) const {
  std::lock_guard lock(state_->mu);
  const auto found = state_->counts.find(path);
  return found == state_->counts.end() ? 0 : found->second;
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}
