#include "request_guard.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<std::string> reports;
void collect(std::string_view line) { reports.emplace_back(line); }

// What escapes one handler is reported once, and the loop goes on with the others: one failed
// request never ends the gateway.
TEST(WebRequestGuard, TheIoLoopRunsOnAfterAHandlerThrows) {
  reports.clear();
  boost::asio::io_context io(1);
  std::vector<int> ran;
  boost::asio::post(io, [&] { ran.push_back(1); });
  boost::asio::post(io, [] { throw std::runtime_error("a path that can't be converted"); });
  boost::asio::post(io, [&] { ran.push_back(3); });
  boost::asio::post(io, [] { throw 42; });
  boost::asio::post(io, [&] {
    ran.push_back(5);
    boost::asio::post(io, [&] { ran.push_back(6); });  // and work posted later still runs
  });
  runIoReporting(
      "serving", [&] { io.run(); }, collect);
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 5, 6}));
  EXPECT_EQ(reports,
            (std::vector<std::string>{"quorv-web: serving: a path that can't be converted\n",
                                      "quorv-web: serving: unknown exception\n"}));
}

TEST(WebRequestGuard, AFailedRequestIsReportedOnceAndCutToOneLine) {
  reports.clear();
  EXPECT_TRUE(runGuarded(
      "a request", [] {}, collect));
  EXPECT_TRUE(reports.empty());
  const std::string huge(2000, 'x');
  EXPECT_FALSE(runGuarded(
      "a request from 10.0.0.5 failed", [&] { throw std::runtime_error(huge); }, collect));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].size(), 512u);
  EXPECT_TRUE(reports[0].starts_with("quorv-web: a request from 10.0.0.5 failed: xxx"));
  EXPECT_EQ(reports[0].back(), '\n');
}

}  // namespace
