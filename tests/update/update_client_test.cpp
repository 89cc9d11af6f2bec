// The check and the download against an HTTP server of the test's own on loopback, with a
// program folder of the test's own: what each outcome says, that nothing is fetched before
// the signature's checks pass, and that no failure leaves a file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
    if (temporarySet_) setTemporaryFolder(savedTemporary_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The system's folder for temporary files, as the update sees it, made a new one of the
  // test's own (restored at the end).
  fs::path useTemporaryFolder() {
    const fs::path temporary = folder_ / "temporary";
    fs::create_directories(temporary);
    const char* saved = std::getenv(kTemporaryVariable);
    savedTemporary_ = saved == nullptr ? "" : saved;
    temporarySet_ = true;
    setTemporaryFolder(temporary.string());
    return temporary;
  }

  static void setTemporaryFolder(const std::string& folder) {
#ifdef _WIN32
    _putenv_s(kTemporaryVariable, folder.c_str());  // GetTempPathW reads TMP first
#else
    if (folder.empty()) {
      unsetenv(kTemporaryVariable);
    } else {
      setenv(kTemporaryVariable, folder.c_str(), 1);
    }
#endif
  }

#ifdef _WIN32
  static constexpr const char* kTemporaryVariable = "TMP";
#else
  static constexpr const char* kTemporaryVariable = "TMPDIR";
#endif
  bool temporarySet_ = false;
  std::string savedTemporary_;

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

  // A setup.exe without a signature is neither named nor fetched.
  server_.serve("/downloads/quorv-1.1.0-setup.exe", TestResponse::ok("setup"));
  checked = checkForUpdate(settings_, {});
  EXPECT_EQ(checked.outcome, CheckOutcome::notReplaceable);
  EXPECT_TRUE(checked.line.ends_with("setup.exe instead")) << checked.line;
  EXPECT_EQ(server_.requests("/downloads/quorv-1.1.0-setup.exe"), 0);
  EXPECT_EQ(server_.requests(programPath()), 0);
}

// A copy that setup.exe installed: the check reads the new release's setup.exe's signature
// alone; the download puts the file, checked, in a new folder of the user's own (not the
// program's, which only the installer may write to), and the line names that copy.
TEST_F(UpdateClient, ACopyInstalledBySetupGetsTheNewSetupCheckedInAFolderOfTheUsersOwn) {
  offer(newProgram(), "1.1.0", signer_);
  std::ofstream(folder_ / "uninstall.exe") << "setup.exe's uninstaller";
  const fs::path temporary = useTemporaryFolder();
  std::string setup;
  for (int i = 0; i < 200000; ++i) setup += static_cast<char>(i * 13 + i / 97);
  const std::string setupPath = "/downloads/quorv-1.1.0-setup.exe";
  const auto serveSetup = [&](std::string signature, std::string file) {
    server_.serve(setupPath + ".minisig",
                  signature.empty() ? TestResponse::failing(404) : TestResponse::ok(signature));
    server_.serve(setupPath, TestResponse::ok(std::move(file)));
  };
  const std::string setupComment = "quorv-setup 1.1.0 " + settings_.platform;
  const std::string instead = "quorv-chat 1.1.0 is available, but this copy, " + program_.string() +
                              ", was installed by setup.exe: run the new release's setup.exe "
                              "instead";

  serveSetup(signer_.sign(setup, setupComment), setup);
  const CheckResult checked = checkForUpdate(settings_, {});
  ASSERT_EQ(checked.outcome, CheckOutcome::setupOffered) << checked.line;
  EXPECT_EQ(checked.line, instead);
  EXPECT_EQ(server_.requests(setupPath), 0);

  const DownloadResult downloaded = downloadUpdate(settings_, checked.offer, {}, {});
  ASSERT_TRUE(downloaded.ok) << downloaded.line;
  EXPECT_TRUE(downloaded.setup);
  EXPECT_EQ(downloaded.line, instead + " (" + downloaded.file + ")");
  EXPECT_TRUE(contents(downloaded.file) == setup);
  const fs::path own = fs::path(downloaded.file).parent_path();
  EXPECT_EQ(fs::path(downloaded.file).filename(), "quorv-1.1.0-setup.exe");
  EXPECT_EQ(own.parent_path(), temporary);
  if (thisPlatformName() != kWindowsPlatform) {
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
  }
  discardDownload(downloaded);
  EXPECT_TRUE(fs::is_empty(temporary));

  // Anything but that release's own signed setup.exe is not named.
  const TestSigner stranger;
  std::string tampered = setup;
  tampered[setup.size() / 2] ^= 1;
  const struct {
    const char* name;
    std::string signature;
    std::string file;
  } refused[] = {
      {"unsigned", "", setup},
      {"foreign key", stranger.sign(setup, setupComment), setup},
      {"an older release's setup.exe",
       signer_.sign(setup, "quorv-setup 1.0.0 " + settings_.platform), setup},
      {"the program's signature", signer_.sign(setup, "quorv-chat 1.1.0 " + settings_.platform),
       setup},
      {"another platform", signer_.sign(setup, "quorv-setup 1.1.0 other-platform"), setup},
      {"tampered file", signer_.sign(setup, setupComment), tampered},
  };
  for (const auto& row : refused) {
    serveSetup(row.signature, row.file);
    const CheckResult again = checkForUpdate(settings_, {});
    if (again.outcome == CheckOutcome::setupOffered) {
      const DownloadResult refusedDownload = downloadUpdate(settings_, again.offer, {}, {});
      EXPECT_FALSE(refusedDownload.ok) << row.name;
      EXPECT_EQ(refusedDownload.line, instead + "; refused " + server_.url(setupPath) +
                                          ": its signature does not verify (it is not the file "
                                          "that was signed)")
          << row.name;
    } else {
      EXPECT_EQ(again.outcome, CheckOutcome::notReplaceable) << row.name;
      EXPECT_EQ(again.line, instead) << row.name;
    }
    EXPECT_TRUE(fs::is_empty(temporary)) << row.name;
  }
  EXPECT_EQ(server_.requests(setupPath), 2);  // the good download and the tampered one
  EXPECT_EQ(server_.requests(programPath()), 0);
  EXPECT_EQ(contents(program_), kOldProgram);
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
