// The self-update's work on a thread of its own, against an HTTP server of the test's own on
// loopback: its outcomes reach the caller when it looks, and no way of giving a download up
// leaves a file beside the program.
#include "update_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform_name.h"
#include "test_http_server.h"
#include "test_signer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class UpdateWorkTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorv-update-work-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder_);
    const std::string exe = thisPlatformName() == kWindowsPlatform ? ".exe" : "";
    std::ofstream(folder_ / ("quorv-chat" + exe), std::ios::binary) << "the old program\n";
    std::ofstream(folder_ / ("quorv-updater" + exe), std::ios::binary) << "updater";
    for (int i = 0; i < 500000; ++i) file_ += static_cast<char>('a' + i % 19);
    ASSERT_TRUE(server_.start().ok());
    server_.serve("/u/" + signatureFileName(thisPlatformName()),
                  TestResponse::ok(
                      signer_.sign(file_, "quorv-chat 1.1.0 " + std::string(thisPlatformName()))));
    serveFile(TestResponse::ok(file_));

    settings_.source = {"127.0.0.1", std::to_string(server_.port()), "/u/"};
    settings_.runningVersion = "1.0.0";
    settings_.publicKey = signer_.publicKeyLine();
    settings_.programPath = (folder_ / ("quorv-chat" + exe)).string();
    settings_.platform = std::string(thisPlatformName());
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void serveFile(TestResponse response) {
    server_.serve("/u/" + programFileName(thisPlatformName()), std::move(response));
  }

  UpdateOffer offer() {
    const std::unique_ptr<UpdateWork> check = UpdateWork::check(settings_);
    EXPECT_TRUE(check->wait(10s));
    const UpdateWork::Report report = check->take();
    EXPECT_TRUE(report.checked && report.checked->outcome == CheckOutcome::available);
    return report.checked ? report.checked->offer : UpdateOffer{};
  }

  // Until some of the file has arrived (bounded).
  static bool partlyDownloaded(UpdateWork& work) {
    for (int i = 0; i < 500; ++i) {
      const UpdateWork::Report report = work.take();
      if (report.progress && report.progress->received > 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Until the folder holds the program and the updater alone (bounded).
  bool onlyTheProgramIsLeft() const {
    for (int i = 0; i < 250; ++i) {
      if (std::distance(fs::directory_iterator(folder_), fs::directory_iterator()) == 2) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  fs::path folder_;
  std::string file_;
  TestHttpServer server_;
  TestSigner signer_;
  UpdateSettings settings_;
};

TEST_F(UpdateWorkTest, OutcomesReachTheCallerOnceWhenItLooks) {
  const std::unique_ptr<UpdateWork> check = UpdateWork::check(settings_);
  ASSERT_TRUE(check->wait(10s));
  const UpdateWork::Report checked = check->take();
  ASSERT_TRUE(checked.checked);
  EXPECT_EQ(checked.checked->line, "quorv-chat 1.1.0 is available");
  EXPECT_FALSE(check->take().checked);

  std::unique_ptr<UpdateWork> download = UpdateWork::download(settings_, checked.checked->offer);
  ASSERT_TRUE(download->wait(10s));
  const UpdateWork::Report report = download->take();
  ASSERT_TRUE(report.progress);
  EXPECT_EQ(report.progress->received, file_.size());
  ASSERT_TRUE(report.downloaded && report.downloaded->ok) << report.downloaded->line;
  // Taken, the file is the taker's: it outlives the work.
  download.reset();
  EXPECT_EQ(contents(report.downloaded->file), file_);
}

TEST_F(UpdateWorkTest, NoWayOfGivingADownloadUpLeavesAFile) {
  const UpdateOffer offered = offer();
  // Stopped part way, and waited for.
  serveFile(TestResponse::stalling(file_, file_.size() / 3));
  std::unique_ptr<UpdateWork> download = UpdateWork::download(settings_, offered);
  ASSERT_TRUE(partlyDownloaded(*download));
  download->stop();
  ASSERT_TRUE(download->wait(5s));
  const UpdateWork::Report stopped = download->take();
  ASSERT_TRUE(stopped.downloaded);
  EXPECT_FALSE(stopped.downloaded->ok);
  EXPECT_TRUE(onlyTheProgramIsLeft());

  // Left part way, not waited for.
  download = UpdateWork::download(settings_, offered);
  ASSERT_TRUE(partlyDownloaded(*download));
  download.reset();
  EXPECT_TRUE(onlyTheProgramIsLeft());

  // Ended, but its outcome never taken.
  serveFile(TestResponse::ok(file_));
  download = UpdateWork::download(settings_, offered);
  ASSERT_TRUE(download->wait(10s));
  download.reset();
  EXPECT_TRUE(onlyTheProgramIsLeft());
}

}  // namespace
