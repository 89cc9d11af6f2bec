// One GET against an HTTP server of the test's own, for the limits on a body's arrival: a
// source that sends slowly but steadily is waited for, and what it sends is handed on as it
// arrives; one that falls silent, or that is too slow over all, is given up. The limits are
// short stand-ins for the real ones (10 s of silence, about 17 minutes in all), far from the
// gaps that the server leaves.
#include "http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_http_server.h"

namespace {

using namespace std::chrono_literals;

std::string bytesOf(size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 23);
  return bytes;
}

class HttpGetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start().ok());
    limits_.maxBodyBytes = 1 << 20;
  }

  FetchResult fetch() {
    HttpGetCallbacks callbacks;
    callbacks.onBody = [this](std::string_view bytes) {
      pieces_.push_back(bytes.size());
      received_ += bytes;
      return Status::success();
    };
    return httpGet({"127.0.0.1", std::to_string(server_.port()), "/file"}, limits_, callbacks, {});
  }

  TestHttpServer server_;
  HttpGetLimits limits_;
  std::vector<size_t> pieces_;  // the sizes handed on, in order
  std::string received_;
};

TEST_F(HttpGetTest, ASlowButSteadySourceIsWaitedForAndItsBytesHandedOnAsTheyArrive) {
  // 40 KiB, 256 bytes every 10 ms: more than a second in all, against a silence of 1 s.
  const std::string file = bytesOf(40 << 10);
  server_.serve("/file", TestResponse::trickling(file, 256, 10ms));
  limits_.silenceTime = 1s;
  const FetchResult fetched = fetch();
  ASSERT_TRUE(fetched.ok()) << fetched.error;
  EXPECT_TRUE(received_ == file) << received_.size() << " bytes of " << file.size();
  // Progress shows before a piece of 64 KiB, or the whole file, is there.
  ASSERT_GT(pieces_.size(), 1u);
  EXPECT_LT(pieces_.front(), file.size());
}

TEST_F(HttpGetTest, ASourceThatFallsSilentIsGivenUpAtTheSilenceDeadline) {
  const std::string file = bytesOf(100000);
  server_.serve("/file", TestResponse::stalling(file, 3000));
  limits_.silenceTime = 300ms;
  const FetchResult fetched = fetch();
  EXPECT_EQ(fetched.failure, FetchFailure::timedOut);
  EXPECT_EQ(fetched.error, "127.0.0.1 stopped sending");
  // What came before the silence was handed on.
  EXPECT_TRUE(received_ == file.substr(0, 3000)) << received_.size() << " bytes";
}

TEST_F(HttpGetTest, ASourceThatNeverFallsSilentButIsTooSlowIsGivenUpInTheEnd) {
  // A byte every 20 ms never leaves the 5 s of silence; the whole transfer's limit ends it.
  server_.serve("/file", TestResponse::trickling(bytesOf(100000), 1, 20ms));
  limits_.silenceTime = 5s;
  limits_.wholeTime = 1s;
  const FetchResult fetched = fetch();
  EXPECT_EQ(fetched.failure, FetchFailure::timedOut);
  EXPECT_EQ(fetched.error, "127.0.0.1 sent too slowly: the transfer did not end within 1 s");
  EXPECT_FALSE(received_.empty());
}

}  // namespace
