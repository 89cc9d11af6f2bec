// The check and the download against an HTTP server of the test's own on loopback, with a
// program folder of the test's own: what each outcome says, that nothing is fetched before
// the signature's checks pass, and that no failure leaves a file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "hand_over.h"
#include "platform_name.h"
#include "test_http_server.h"
#include "test_signer.h"
#include "update_client.h"
#include "update_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kOldProgram = "the old program\n";

std::string newProgram() {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 23);
  return bytes;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UpdateClient : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorv-update-test-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(folder_);
    const std::string exe = thisPlatformName() == kWindowsPlatform ? ".exe" : "";
    program_ = folder_ / ("quorv-chat" + exe);
    std::ofstream(program_, std::ios::binary) << kOldProgram;
    std::ofstream(folder_ / ("quorv-updater" + exe), std::ios::binary) << "updater";
    ASSERT_TRUE(server_.start().ok());

    settings_.source.host = "127.0.0.1";
    settings_.source.port = std::to_string(server_.port());
    settings_.source.target = "/downloads/";
    settings_.runningVersion = "1.0.0";
    settings_.publicKey = signer_.publicKeyLine();
    settings_.programPath = program_.string();
    settings_.platform = std::string(thisPlatformName());
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string signaturePath() const {
    return "/downloads/" + signatureFileName(thisPlatformName());
  }
  std::string programPath() const { return "/downloads/" + programFileName(thisPlatformName()); }

  // Serves `file` signed by `signer` with the comment "quorv-chat <version> <platform>".
  void offer(const std::string& file, const std::string& version, const TestSigner& signer) {
    server_.serve(signaturePath(), TestResponse::ok(signer.sign(
                                       file, "quorv-chat " + version + " " + settings_.platform)));
    server_.serve(programPath(), TestResponse::ok(file));
  }

  std::set<std::string> filesInFolder() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The folder holds what it held before, unchanged.
  void expectUntouched() const {
    EXPECT_EQ(contents(program_), kOldProgram);
    EXPECT_EQ(filesInFolder().size(), 2u);
  }

  fs::path folder_;
  fs::path program_;
  TestHttpServer server_;
  TestSigner signer_;
  UpdateSettings settings_;
};

TEST_F(UpdateClient, ANewerSignedVersionIsDownloadedBesideTheProgramAndChecked) {
  const std::string file = newProgram();
  offer(file, "1.1.0", signer_);
  const CheckResult checked = checkForUpdate(settings_, {});
  ASSERT_EQ(checked.outcome, CheckOutcome::available) << checked.line;
  EXPECT_EQ(checked.line, "quorv-chat 1.1.0 is available");
  EXPECT_EQ(checked.offer.version, "1.1.0");
  EXPECT_EQ(server_.requests(programPath()), 0);

  DownloadProgress last;
  int reports = 0;
  const DownloadResult downloaded = downloadUpdate(settings_, checked.offer,
                                                   [&](const DownloadProgress& progress) {
                                                     last = progress;
                                                     ++reports;
                                                   },
                                                   {});
  ASSERT_TRUE(downloaded.ok) << downloaded.line;
  EXPECT_EQ(downloaded.line, "downloaded and checked quorv-chat 1.1.0 (300000 bytes)");
  EXPECT_EQ(fs::path(downloaded.file).parent_path(), folder_);
  EXPECT_EQ(contents(downloaded.file), file);
  EXPECT_EQ(contents(program_), kOldProgram);
  EXPECT_GT(reports, 1);
  EXPECT_EQ(last.received, file.size());
  EXPECT_EQ(last.total, file.size());
}

TEST_F(UpdateClient, RefusedOffersAreNeverDownloaded) {
  const std::string file = newProgram();
  const TestSigner stranger;
  const std::string platform = settings_.platform;
  const struct {
    const char* name;
    std::string signature;
    CheckOutcome outcome;
    std::string says;
  } table[] = {
      {"same version", signer_.sign(file, "quorv-chat 1.0.0 " + platform), CheckOutcome::upToDate,
       "quorv-chat 1.0.0 is up to date"},
      {"older version", signer_.sign(file, "quorv-chat 0.9.0 " + platform), CheckOutcome::upToDate,
       "quorv-chat 1.0.0 is up to date (the update source offers 0.9.0, which is older)"},
      {"foreign key", stranger.sign(file, "quorv-chat 1.1.0 " + platform), CheckOutcome::refused,
       "signed with another key"},
      {"other platform", signer_.sign(file, "quorv-chat 1.1.0 other-platform"),
       CheckOutcome::refused, "it is for other-platform, not " + platform},
      {"other program", signer_.sign(file, "quorv-web 1.1.0 " + platform), CheckOutcome::refused,
       "it is quorv-web, not quorv-chat"},
      {"bad version", signer_.sign(file, "quorv-chat 1.1 " + platform), CheckOutcome::refused,
       "\"1.1\" is not a version"},
      {"minisign's default comment", signer_.sign(file, "timestamp:1\tfile:x"),
       CheckOutcome::refused, "its trusted comment is not"},
      {"not a signature", "<html>hello</html>", CheckOutcome::refused, "not a minisign signature"},
  };
  for (const auto& row : table) {
    server_.serve(signaturePath(), TestResponse::ok(row.signature));
    server_.serve(programPath(), TestResponse::ok(file));
    const CheckResult checked = checkForUpdate(settings_, {});
    EXPECT_EQ(checked.outcome, row.outcome) << row.name << ": " << checked.line;
    EXPECT_NE(checked.line.find(row.says), std::string::npos) << row.name << ": " << checked.line;
  }

  // A tampered trusted comment: the version raised after signing.
  std::string tampered = signer_.sign(file, "quorv-chat 1.0.0 " + platform);
  tampered.replace(tampered.find("1.0.0"), 5, "9.0.0");
  server_.serve(signaturePath(), TestResponse::ok(tampered));
  const CheckResult checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::refused);
  EXPECT_NE(checked.line.find("the trusted comment's signature does not verify"), std::string::npos)
      << checked.line;

  EXPECT_EQ(server_.requests(programPath()), 0);
  expectUntouched();
}

TEST_F(UpdateClient, ASourceThatIsNotThereOrDoesNotAnswerIsGivenUp) {
  CheckResult checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::noSource);
  EXPECT_EQ(checked.line,
            "no update found at " + server_.url(signaturePath()) + ": HTTP 404 Not Found");

  server_.serve(signaturePath(), TestResponse::silence());
  const auto start = std::chrono::steady_clock::now();
  checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::noSource);
  EXPECT_NE(checked.line.find("no answer from 127.0.0.1"), std::string::npos) << checked.line;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // The chat's background check is stopped from another thread when the person leaves.
  std::jthread background(
      [this, &checked](std::stop_token stop) { checked = checkForUpdate(settings_, stop); });
  const auto asked = std::chrono::steady_clock::now();
  while (server_.requests(signaturePath()) < 3 &&
         std::chrono::steady_clock::now() - asked < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  background.request_stop();
  background.join();
  EXPECT_EQ(checked.outcome, CheckOutcome::noSource);
  EXPECT_NE(checked.line.find(": cancelled"), std::string::npos) << checked.line;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(4));

  // Nothing listens on the port any more.
  settings_.source.port = "1";
  checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::noSource);
  EXPECT_NE(checked.line.find("cannot connect to 127.0.0.1 port 1"), std::string::npos)
      << checked.line;
  expectUntouched();
}

TEST_F(UpdateClient, AFailedDownloadLeavesNoFileBehind) {
  const std::string file = newProgram();
  offer(file, "1.1.0", signer_);
  const CheckResult checked = checkForUpdate(settings_, {});
  ASSERT_EQ(checked.outcome, CheckOutcome::available) << checked.line;

  std::string tamperedFile = file;
  tamperedFile[1000] ^= 1;
  const struct {
    const char* name;
    TestResponse response;
    std::string says;
  } table[] = {
      {"tampered", TestResponse::ok(tamperedFile), "its signature does not verify"},
      {"cut short", TestResponse::cutShort(file, 100000), "ended before the whole file arrived"},
      {"too large", TestResponse::claiming(file, kMaxUpdateBytes + 1), "larger than 64 MiB"},
      {"gone", TestResponse::failing(404), "HTTP 404"},
  };
  for (const auto& row : table) {
    server_.serve(programPath(), row.response);
    const DownloadResult downloaded = downloadUpdate(settings_, checked.offer, {}, {});
    EXPECT_FALSE(downloaded.ok) << row.name;
    EXPECT_NE(downloaded.line.find(row.says), std::string::npos)
        << row.name << ": " << downloaded.line;
    expectUntouched();
  }

  // Cancelled as soon as the first bytes arrive.
  server_.serve(programPath(), TestResponse::ok(file));
  std::stop_source stop;
  const DownloadResult cancelled = downloadUpdate(
      settings_, checked.offer, [&](const DownloadProgress&) { stop.request_stop(); },
      stop.get_token());
  EXPECT_FALSE(cancelled.ok);
  EXPECT_NE(cancelled.line.find("cancelled"), std::string::npos) << cancelled.line;
  expectUntouched();
}

TEST_F(UpdateClient, CopiesThatCannotBeReplacedSayWhatToDoInstead) {
  offer(newProgram(), "1.1.0", signer_);

  fs::remove(updaterBeside(program_.string()));
  CheckResult checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::notReplaceable);
  EXPECT_NE(checked.line.find("quorv-chat 1.1.0 is available, but quorv-updater is missing"),
            std::string::npos)
      << checked.line;

  std::ofstream(folder_ / "uninstall.exe") << "setup.exe's uninstaller";
  checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::notReplaceable);
  EXPECT_NE(
      checked.line.find("was installed by setup.exe: run the new release's setup.exe instead"),
      std::string::npos)
      << checked.line;
  EXPECT_EQ(checked.line.find("http://"), std::string::npos) << checked.line;

  server_.serve("/downloads/quorv-1.1.0-setup.exe", TestResponse::ok("setup"));
  checked = checkForUpdate(settings_, {});
  EXPECT_NE(checked.line.find("(" + server_.url("/downloads/quorv-1.1.0-setup.exe") + ")"),
            std::string::npos)
      << checked.line;
  EXPECT_EQ(server_.requests(programPath()), 0);
}

TEST_F(UpdateClient, APreReleaseIsTakenOnlyByAPreRelease) {
  const std::string file = newProgram();
  offer(file, "1.1.0-rc.1", signer_);
  CheckResult checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::upToDate);
  EXPECT_EQ(checked.line,
            "quorv-chat 1.0.0 is up to date (the update source offers 1.1.0-rc.1, a pre-release, "
            "which only a pre-release takes)");

  settings_.runningVersion = "1.1.0-beta.2";
  checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::available) << checked.line;
  EXPECT_EQ(server_.requests(programPath()), 0);
}

TEST_F(UpdateClient, ABuildWithoutAKeyAsksNobody) {
  offer(newProgram(), "1.1.0", signer_);
  settings_.publicKey.clear();
  const CheckResult checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::updatesOff);
  EXPECT_EQ(
      checked.line,
      "updates are switched off in this build of quorv-chat (it was built without an update key)");
  EXPECT_EQ(server_.requests(signaturePath()), 0);
}

}  // namespace
