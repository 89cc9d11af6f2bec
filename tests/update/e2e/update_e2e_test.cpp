// quorv-chat's self-update for real: the update driver (a stand-in for quorv-chat that links the
// same library) at version N in a folder with quorv-updater, an HTTP server of the test's own on
// port 8080 serving version N+1 signed by the real minisign with the build's test key. Natively
// (NativeUpdate) and with the Windows build's programs under Wine (WineUpdate).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "e2e_main.h"
#include "test_http_server.h"
#include "tmux_pane.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRun = 90s;  // Wine starting on a busy machine, a download, the updater's waits

struct Build {
  bool wine = false;
  std::string driver;  // version N
  std::string next;    // version N+1
  std::string updater;
  std::string program;   // the name the driver gets in its folder
  std::string offered;   // the program file in the downloads folder
  std::string platform;  // as trusted comments name it
};

Build nativeBuild() {
  return {false,         QUORV_UPDATE_DRIVER, QUORV_UPDATE_DRIVER_NEXT,
          QUORV_UPDATER, "quorv-chat",        "quorv-chat-linux-x86_64",
          "linux-x86_64"};
}

Build windowsBuild() {
  const std::string dir = QUORV_WINDOWS_BUILD_DIR;
  return {true,
          dir + "/tests/update/update_driver.exe",
          dir + "/tests/update/update_driver_next.exe",
          dir + "/client/updater/quorv-updater.exe",
          "quorv-chat.exe",
          "quorv-chat-windows-x86_64.exe",
          "windows-x86_64"};
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string joined(const RunResult& run) { return run.out + run.err; }

class UpdateTest : public testing::Test {
 protected:
  void setUpFor(const Build& build) {
    build_ = build;
    char pattern[] = "/tmp/quorv-update-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    app_ = folder_ / "app";
    fs::create_directories(app_);
    fs::copy_file(build_.driver, app_ / build_.program);
    fs::copy_file(build_.updater, app_ / fs::path(build_.updater).filename());
    oldProgram_ = readFile(app_ / build_.program);
    nextProgram_ = readFile(build_.next);
    ASSERT_FALSE(nextProgram_.empty()) << build_.next;
    // quorv-web's port, so that the default source (the chat server's host) finds it too.
    const Status started = server_.start("127.0.0.1", 8080);
    ASSERT_TRUE(started.ok()) << started.error;
    if (build_.wine) applyWineEnvironment();
  }

  void TearDown() override {
    if (build_.wine) (void)endPrivateWineserver();
    reapOrphans(2s);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The .minisig of `file` made by minisign with `secretKey` and the trusted comment.
  std::string sign(const std::string& file, const std::string& comment,
                   const std::string& secretKey = QUORV_UPDATE_TEST_SECRET_KEY) {
    const fs::path unsigned_ = folder_ / "to-sign";
    std::ofstream(unsigned_, std::ios::binary) << file;
    const RunResult run = runProgram({"minisign", "-S", "-s", secretKey, "-m", unsigned_.string(),
                                      "-x", (folder_ / "to-sign.minisig").string(), "-t", comment});
    EXPECT_TRUE(run.status.ok() && run.exit.exited && run.exit.code == 0) << joined(run);
    return readFile(folder_ / "to-sign.minisig");
  }

  std::string comment(const std::string& version) const {
    return "quorv-chat " + version + " " + build_.platform;
  }

  void offer(const std::string& signature, TestResponse file) {
    server_.serve("/downloads/" + build_.offered + ".minisig", TestResponse::ok(signature));
    server_.serve("/downloads/" + build_.offered, std::move(file));
  }

  std::vector<std::string> driverCommand(const std::vector<std::string>& args) const {
    const std::string program = (app_ / build_.program).string();
    return build_.wine ? wineCommand(program, args) : [&] {
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), args.begin(), args.end());
      return argv;
    }();
  }

  std::set<std::string> appFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(app_))
      names.insert(entry.path().filename().string());
    return names;
  }

  std::set<std::string> installed() const {
    return {build_.program, fs::path(build_.updater).filename().string()};
  }

  // Every refusal: a clear line, the exit status, the old program in place, nothing else left.
  // What is offered never runs, so a megabyte of bytes stands in for the next program.
  void expectRefusals() {
    const std::string url = server_.url("/downloads/");
    std::string standIn;
    for (int i = 0; i < (1 << 20); ++i) standIn += static_cast<char>(i * 7 + i / 251);
    std::string tamperedFile = standIn;
    tamperedFile[tamperedFile.size() / 2] ^= 0x20;
    std::string tamperedComment = sign(standIn, comment("1.1.0"));
    tamperedComment.replace(tamperedComment.find("1.1.0"), 5, "1.2.0");
    const std::string foreignKey = (folder_ / "foreign.key").string();
    const RunResult made = runProgram(
        {"minisign", "-G", "-W", "-p", (folder_ / "foreign.pub").string(), "-s", foreignKey});
    ASSERT_TRUE(made.exit.exited && made.exit.code == 0) << joined(made);

    const struct {
      const char* name;
      std::string signature;
      TestResponse file;
      int status;
      std::string says;
    } table[] = {
        {"tampered file", sign(standIn, comment("1.1.0")), TestResponse::ok(tamperedFile), 1,
         "its signature does not verify (it is not the file that was signed)"},
        {"tampered trusted comment", tamperedComment, TestResponse::ok(standIn), 1,
         "the trusted comment's signature does not verify"},
        {"foreign key", sign(standIn, comment("1.1.0"), foreignKey), TestResponse::ok(standIn), 1,
         "signed with another key"},
        {"lower version", sign(standIn, comment("0.9.0")), TestResponse::ok(standIn), 0,
         "quorv-chat 1.0.0 is up to date (the update source offers 0.9.0, which is older)"},
        {"same version", sign(standIn, comment("1.0.0")), TestResponse::ok(standIn), 0,
         "quorv-chat 1.0.0 is up to date"},
        {"truncated download", sign(standIn, comment("1.1.0")),
         TestResponse::cutShort(standIn, standIn.size() / 3), 1,
         "the connection ended before the whole file arrived"},
        {"source never answers", "", TestResponse::silence(), 1,
         "no answer from 127.0.0.1 within 5 s"},
    };
    for (const auto& row : table) {
      if (row.signature.empty()) {
        server_.serve("/downloads/" + build_.offered + ".minisig", TestResponse::silence());
      } else {
        offer(row.signature, row.file);
      }
      const RunResult run = runProgram(driverCommand({"--update", "--update-from", url}), kRun);
      ASSERT_TRUE(run.status.ok()) << row.name << ": " << run.status.error;
      EXPECT_EQ(run.exit.code, row.status) << row.name << ": " << joined(run);
      EXPECT_NE(run.out.find(row.says), std::string::npos) << row.name << ": " << joined(run);
      EXPECT_EQ(readFile(app_ / build_.program), oldProgram_) << row.name;
      EXPECT_EQ(appFiles(), installed()) << row.name;
    }

    // Without quorv-updater beside it, nothing is downloaded.
    offer(sign(standIn, comment("1.1.0")), TestResponse::ok(standIn));
    fs::remove(app_ / fs::path(build_.updater).filename());
    const int fetched = server_.requests("/downloads/" + build_.offered);
    const RunResult run = runProgram(driverCommand({"--update", "--update-from", url}), kRun);
    EXPECT_EQ(run.exit.code, 1) << joined(run);
    EXPECT_NE(run.out.find(
                  "quorv-chat 1.1.0 is available, but quorv-updater is missing beside this copy"),
              std::string::npos)
        << joined(run);
    EXPECT_EQ(server_.requests("/downloads/" + build_.offered), fetched);
    EXPECT_EQ(readFile(app_ / build_.program), oldProgram_);
    EXPECT_EQ(appFiles(), std::set<std::string>{build_.program});
  }

  Build build_;
  fs::path folder_;
  fs::path app_;
  std::string oldProgram_;
  std::string nextProgram_;
  TestHttpServer server_;
};

class NativeUpdate : public UpdateTest {
 protected:
  void SetUp() override { setUpFor(nativeBuild()); }
};

class WineUpdate : public UpdateTest {
 protected:
  void SetUp() override { setUpFor(windowsBuild()); }
};

// In an interactive shell in tmux, as a person runs it: the new version comes back in the same
// terminal and owns it, and the shell's prompt returns only once it has ended. The source is
// the default one, on the chat server's host.
TEST_F(NativeUpdate, TheNewVersionStartsInTheSameTerminalInTheForeground) {
  offer(sign(nextProgram_, comment("1.1.0")), TestResponse::ok(nextProgram_));
  TmuxPane pane;
  ASSERT_TRUE(pane.start({"bash", "--norc", "--noprofile", "-i"}, 100, 30).ok());
  ASSERT_TRUE(pane.type("PS1='prompt> '; cd " + shellQuote(app_.string())).ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  ASSERT_TRUE(pane.type("./quorv-chat --update 127.0.0.1; echo \"shell\"\"-status $?\"").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());

  Status shown = pane.waitForText("update-driver 1.1.0 running (foreground)", kRun);
  ASSERT_TRUE(shown.ok()) << shown.error;
  const std::string screen = pane.describe();
  for (const char* line :
       {"quorv-chat 1.1.0 is available", "downloading: 100%",
        "downloaded and checked quorv-chat 1.1.0", "\xE2\x9C\x85 QUORV updated and restarted!"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  }

  ASSERT_TRUE(pane.type("hello").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  shown = pane.waitForText("1.1.0 got: hello", 10s);
  ASSERT_TRUE(shown.ok()) << shown.error;
  EXPECT_EQ(pane.describe().find("shell-status"), std::string::npos) << "the shell came back early";
  EXPECT_EQ(lastRow(pane.screen()), "1.1.0 got: hello");

  ASSERT_TRUE(pane.type("quit").ok());
  ASSERT_TRUE(pane.keys({"Enter"}).ok());
  shown = pane.waitForInputRow("prompt>", 10s);
  ASSERT_TRUE(shown.ok()) << shown.error;
  EXPECT_NE(pane.describe().find("update-driver 1.1.0 ends\nshell-status 0\n"), std::string::npos)
      << pane.describe();

  EXPECT_EQ(readFile(app_ / "quorv-chat"), nextProgram_);
  EXPECT_EQ(appFiles(), installed());
  struct stat info {};
  ASSERT_EQ(stat((app_ / "quorv-chat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(NativeUpdate, RefusalsChangeNothing) { expectRefusals(); }

// A full disk: the program's folder on a file system with room for the old program alone.
TEST_F(NativeUpdate, AFullDiskChangesNothing) {
  const fs::path small = folder_ / "small";
  fs::create_directories(small);
  const size_t room = oldProgram_.size() + fs::file_size(build_.updater) + (256 << 10);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, ("size=" + std::to_string(room)).c_str()), 0);
  fs::copy_file(app_ / "quorv-chat", small / "quorv-chat");
  fs::copy_file(app_ / "quorv-updater", small / "quorv-updater");
  offer(sign(nextProgram_, comment("1.1.0")), TestResponse::ok(nextProgram_));

  const RunResult run = runProgram(
      {(small / "quorv-chat").string(), "--update", "--update-from", server_.url("/downloads/")},
      kRun);
  EXPECT_EQ(run.exit.code, 1) << joined(run);
  EXPECT_NE(run.out.find("No space left on device"), std::string::npos) << joined(run);
  EXPECT_EQ(readFile(small / "quorv-chat"), oldProgram_);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(small))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, installed());
  umount(small.c_str());
}

// The case quorv-updater exists for: the old quorv-chat.exe, still running a while after the
// hand-over, keeps its file locked, so the updater waits (its lines arrive in the same pipe,
// as for a script); once the old program has ended it is replaced and the new one starts.
TEST_F(WineUpdate, TheOldProgramIsReplacedOnceItHasEndedAndTheNewOneStarts) {
  offer(sign(nextProgram_, comment("1.1.0")), TestResponse::ok(nextProgram_));
  ChildProcess driver;
  ASSERT_TRUE(driver
                  .start(driverCommand({"--update", "--update-from", server_.url("/downloads/"),
                                        "--linger-ms", "3000"}))
                  .ok());
  driver.closeStdin();
  const auto ends = driver.out().waitForLine(
      [](const std::string& line) { return line == "update-driver 1.1.0 ends"; }, kRun);
  const std::string out = driver.out().text();
  ASSERT_TRUE(ends) << out << driver.err().text();

  const std::vector<std::string> expected = {
      "update-driver 1.0.0",
      "quorv-chat 1.1.0 is available",
      "downloaded and checked quorv-chat 1.1.0",
      "\xE2\x8F\xB3 Waiting to release lock on ",
      "\xE2\x9C\x85 QUORV updated and restarted!",
      "update-driver 1.1.0 running (no terminal)",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
    at = found;
  }
  EXPECT_EQ(readFile(app_ / build_.program), nextProgram_);
  EXPECT_EQ(appFiles(), installed());
}

TEST_F(WineUpdate, RefusalsChangeNothing) { expectRefusals(); }

// setup.exe's copies are updated by setup.exe: the line points at the new one on the box.
TEST_F(WineUpdate, ACopyInstalledBySetupPointsAtTheNewSetup) {
  offer(sign(nextProgram_, comment("1.1.0")), TestResponse::ok(nextProgram_));
  server_.serve("/downloads/quorv-1.1.0-setup.exe", TestResponse::ok("setup"));
  std::ofstream(app_ / "uninstall.exe") << "setup.exe's uninstaller";
  const RunResult run = runProgram(driverCommand({"--update", "127.0.0.1"}), kRun);
  EXPECT_EQ(run.exit.code, 1) << joined(run);
  EXPECT_NE(run.out.find("was installed by setup.exe: run the new release's setup.exe instead "
                         "(http://127.0.0.1:8080/downloads/quorv-1.1.0-setup.exe)"),
            std::string::npos)
      << joined(run);
  EXPECT_EQ(server_.requests("/downloads/" + build_.offered), 0);
  EXPECT_EQ(readFile(app_ / build_.program), oldProgram_);
}

}  // namespace

// The programs are the build's own (compile-time paths); the suite needs no options.
std::string setUpE2eSuite(const E2eArguments&) {
  setenv("LC_ALL", "C.UTF-8", 1);
  return {};
}
