// A plain HTTP server of the tests' own, on 127.0.0.1 and a free port (or one given), that
// serves what each test sets for a path, misbehaving on request: answering with a length it
// never delivers, stalling part way, trickling the body slowly, or not answering at all. Its own
// thread; stops in the destructor. Both builds.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "status.h"

struct TestResponse {
  int status = 200;
  std::string body;
  // The header promises the whole body, but only this many bytes of it come before the
  // connection is closed.
  std::optional<size_t> cutAfter;
  // The length the header declares, when not the body's own.
  std::optional<uint64_t> declaredLength;
  // With cutAfter: after those bytes the connection stays open, silent, until the server stops.
  bool stall = false;
  // The request is read, and then nothing is sent until the server stops.
  bool silent = false;
  // The body (up to cutAfter) comes this many bytes at a time, trickleGap apart; 0: at once.
  size_t trickleBytes = 0;
  std::chrono::milliseconds trickleGap{0};

  static TestResponse ok(std::string body) { return make(200, std::move(body)); }
  static TestResponse failing(int code) { return make(code, "not here\n"); }
  static TestResponse cutShort(std::string body, size_t sent) {
    TestResponse response = ok(std::move(body));
    response.cutAfter = sent;
    return response;
  }
  static TestResponse stalling(std::string body, size_t sent) {
    TestResponse response = cutShort(std::move(body), sent);
    response.stall = true;
    return response;
  }
  static TestResponse claiming(std::string body, uint64_t length) {
    TestResponse response = ok(std::move(body));
    response.declaredLength = length;
    return response;
  }
  static TestResponse trickling(std::string body, size_t bytes, std::chrono::milliseconds gap) {
    TestResponse response = ok(std::move(body));
    response.trickleBytes = bytes;
    response.trickleGap = gap;
    return response;
  }
  static TestResponse silence() {
    TestResponse response;
    response.silent = true;
    return response;
  }

 private:
  static TestResponse make(int code, std::string body) {
    TestResponse response;
    response.status = code;
    response.body = std::move(body);
    return response;
  }
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Listens on `address` and `port` (0: any free one). Paths not set get 404.
  Status start(const std::string& address = "127.0.0.1", uint16_t port = 0);

  void serve(const std::string& path, TestResponse response);
  // How many requests asked for `path`.
  int requests(const std::string& path) const;

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;
  uint16_t port() const { return port_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::string address_;
};
