// quorv-chat updating itself for real. A folder laid out as a release unpacks (quorv-chat and
// quorv-updater) holds the program at this version; the box beside it, the server and quorv-web,
// serves the next version from its downloads folder, signed by the real minisign with the
// build's test key. An HTTP server of the test's own stands in for sources that misbehave (a
// download cut short or stalled, a source that never answers). Natively in tmux, as a person
// runs it (NativeUpdate), and the Windows build's quorv-chat.exe under Wine (WineUpdate).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "chat_state.h"
#include "child_process.h"
#include "e2e_main.h"
#include "file_bytes.h"
#include "test_http_server.h"
#include "tmux_pane.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRun = 90s;  // Wine starting on a busy machine, a download, the updater's waits
constexpr const char* kVersion = QUORV_CHAT_VERSION;
constexpr const char* kNextVersion = QUORV_CHAT_NEXT_VERSION;
const std::string kConnected = "connected to 127.0.0.1 as ";

struct Build {
  bool wine = false;
  std::string chat;  // this version
  std::string next;  // the next one
  std::string updater;
  std::string program;   // quorv-chat's name in its folder
  std::string offered;   // the program file in the downloads folder
  std::string platform;  // as trusted comments name it
};

Build nativeBuild() {
  return {false,         QUORV_CHAT,   QUORV_CHAT_NEXT,
          QUORV_UPDATER, "quorv-chat", "quorv-chat-linux-x86_64",
          "linux-x86_64"};
}

Build windowsBuild() {
  const std::string dir = QUORV_WINDOWS_BUILD_DIR;
  return {true,
          dir + "/client/chat/quorv-chat.exe",
          dir + "/tests/update/quorv-chat-next.exe",
          dir + "/client/updater/quorv-updater.exe",
          "quorv-chat.exe",
          "quorv-chat-windows-x86_64.exe",
          "windows-x86_64"};
}

std::string joined(const RunResult& run) { return run.out + run.err; }

// A megabyte that stands in for the next program where it never runs.
std::string standIn() {
  std::string bytes;
  for (int i = 0; i < (1 << 20); ++i) bytes += static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Until `stream` has a line equal to `line`.
bool waitForLine(OutputStream& stream, const std::string& line, std::chrono::milliseconds time) {
  return stream.waitForLine([&](const std::string& l) { return l == line; }, time).has_value();
}

class UpdateTest : public testing::Test {
 protected:
  void setUpFor(const Build& build) {
    build_ = build;
    char pattern[] = "/tmp/quorv-update-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    app_ = folder_ / "app";
    downloads_ = folder_ / "downloads";
    fs::create_directories(app_);
    fs::create_directories(downloads_);
    fs::copy_file(build_.chat, app_ / build_.program);
    fs::copy_file(build_.updater, app_ / fs::path(build_.updater).filename());
    oldProgram_ = readFile(app_ / build_.program);
    nextProgram_ = readFile(build_.next);
    ASSERT_FALSE(nextProgram_.empty()) << build_.next;

    // The box: the chat server, and quorv-web serving the downloads folder on port 8080.
    ASSERT_TRUE(server_.start({QUORV_SERVER}).ok());
    ASSERT_TRUE(waitForLine(server_.out(), "QUORV server running on port 8000", 10s))
        << server_.out().text() << server_.err().text();
    ASSERT_TRUE(web_.start({QUORV_WEB, "--downloads", downloads_.string()}).ok());
    ASSERT_TRUE(web_.out().waitForLine(
        [](const std::string& line) {
          return line.starts_with("QUORV web gateway running on port 8080");
        },
        10s))
        << web_.out().text() << web_.err().text();
    const Status started = misbehaving_.start();
    ASSERT_TRUE(started.ok()) << started.error;
    if (build_.wine) {
      applyWineEnvironment();
      keepPrivateWineserver();
    }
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
    EXPECT_TRUE(writeFile(unsigned_, file));
    const RunResult run = runProgram({"minisign", "-S", "-s", secretKey, "-m", unsigned_.string(),
                                      "-x", (folder_ / "to-sign.minisig").string(), "-t", comment});
    EXPECT_TRUE(run.status.ok() && run.exit.exited && run.exit.code == 0) << joined(run);
    return readFile(folder_ / "to-sign.minisig");
  }

  std::string comment(const std::string& version) const {
    return "quorv-chat " + version + " " + build_.platform;
  }

  // The next release's setup.exe, as package.sh names and signs it.
  static std::string setupName() { return "quorv-" + std::string(kNextVersion) + "-setup.exe"; }
  std::string setupComment() const {
    return "quorv-setup " + std::string(kNextVersion) + " " + build_.platform;
  }

  // A path that a Windows program under Wine printed ("C:\\users\\…"), where it lies here.
  static fs::path fromWindowsPath(const std::string& path) {
    if (path.size() < 3 || path[1] != ':') return {};
    const char* prefix = std::getenv("WINEPREFIX");
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    std::string unix = drive == 'z' ? "" : std::string(prefix ? prefix : "") + "/drive_" + drive;
    for (const char c : path.substr(2)) unix += c == '\\' ? '/' : c;
    return unix;
  }

  // Puts `file` and its signature into the box's downloads folder.
  void publish(const std::string& signature, const std::string& file) {
    EXPECT_TRUE(writeFile(downloads_ / (build_.offered + ".minisig"), signature));
    EXPECT_TRUE(writeFile(downloads_ / build_.offered, file));
  }

  // The same on the misbehaving source, the file as `response` says.
  void serveMisbehaving(const std::string& signature, TestResponse response) {
    misbehaving_.serve("/u/" + build_.offered + ".minisig", TestResponse::ok(signature));
    misbehaving_.serve("/u/" + build_.offered, std::move(response));
  }

  std::string misbehavingUrl() const { return misbehaving_.url("/u/"); }
  std::string misbehavingFileUrl() const { return misbehaving_.url("/u/" + build_.offered); }

  std::vector<std::string> chatCommand(const std::vector<std::string>& args) const {
    const std::string program = (app_ / build_.program).string();
    if (build_.wine) return wineCommand(program, args);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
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

  // Nothing replaced, nothing left behind.
  void expectUnchanged(const std::string& what) {
    EXPECT_EQ(readFile(app_ / build_.program), oldProgram_) << what;
    EXPECT_EQ(appFiles(), installed()) << what;
  }

  // Every refusal of `quorv-chat --update`: its exit status, a clear line, nothing changed.
  void expectRefusals() {
    const std::string file = standIn();
    std::string tamperedFile = file;
    tamperedFile[tamperedFile.size() / 2] ^= 0x20;
    const std::string good = sign(file, comment(kNextVersion));
    std::string tamperedComment = good;
    const std::string signedComment = comment(kNextVersion);
    tamperedComment.replace(tamperedComment.find(signedComment), signedComment.size(),
                            comment("9.9.9"));
    const std::string foreignKey = (folder_ / "foreign.key").string();
    const RunResult made = runProgram(
        {"minisign", "-G", "-W", "-p", (folder_ / "foreign.pub").string(), "-s", foreignKey});
    ASSERT_TRUE(made.exit.exited && made.exit.code == 0) << joined(made);
    const std::string upToDate = "quorv-chat " + std::string(kVersion) + " is up to date";

    const std::vector<std::string> box = {"--update", "127.0.0.1"};
    const std::vector<std::string> misbehaving = {"--update", "--update-from", misbehavingUrl()};
    const struct {
      const char* name;
      std::string signature;
      std::string file;                 // published in the box
      std::optional<TestResponse> bad;  // or served by the misbehaving source
      std::vector<std::string> args;
      int status;
      std::string says;  // on standard output when the status is 0, else on standard error
    } table[] = {
        {"tampered file",
         good,
         tamperedFile,
         {},
         box,
         1,
         "quorv-chat: refused http://127.0.0.1:8080/downloads/" + build_.offered +
             ": its signature does not verify (it is not the file that was signed)"},
        {"tampered trusted comment",
         tamperedComment,
         file,
         {},
         box,
         1,
         "the trusted comment's signature does not verify"},
        {"foreign key",
         sign(file, comment(kNextVersion), foreignKey),
         file,
         {},
         box,
         1,
         "signed with another key"},
        // The server's box found by discovery, as joining finds it.
        {"lower version",
         sign(file, comment("0.9.0")),
         file,
         {},
         {"--update"},
         0,
         upToDate + " (the update source offers 0.9.0, which is older)"},
        {"same version", sign(file, comment(kVersion)), file, {}, box, 0, upToDate},
        {"truncated download",
         good,
         {},
         TestResponse::cutShort(file, file.size() / 3),
         misbehaving,
         1,
         "quorv-chat: the download of " + misbehavingFileUrl() +
             " failed: the connection ended before the whole file arrived"},
        {"source never answers",
         {},
         {},
         TestResponse::silence(),
         misbehaving,
         1,
         "quorv-chat: no update found at " + misbehavingFileUrl() +
             ".minisig: no answer from 127.0.0.1 within 5 s"},
    };
    for (const auto& row : table) {
      if (row.bad && row.signature.empty()) {
        misbehaving_.serve("/u/" + build_.offered + ".minisig", *row.bad);
      } else if (row.bad) {
        serveMisbehaving(row.signature, *row.bad);
      } else {
        publish(row.signature, row.file);
      }
      const RunResult run = runProgram(chatCommand(row.args), kRun);
      ASSERT_TRUE(run.status.ok()) << row.name << ": " << run.status.error;
      EXPECT_EQ(run.exit.code, row.status) << row.name << ": " << joined(run);
      const std::string& said = row.status == 0 ? run.out : run.err;
      EXPECT_NE(said.find(row.says), std::string::npos) << row.name << ": " << joined(run);
      expectUnchanged(row.name);
    }

    // Without quorv-updater beside it, nothing is even downloaded.
    publish(good, file);
    fs::remove(app_ / fs::path(build_.updater).filename());
    const RunResult run = runProgram(chatCommand(box), kRun);
    EXPECT_EQ(run.exit.code, 1) << joined(run);
    EXPECT_NE(run.err.find("quorv-chat " + std::string(kNextVersion) +
                           " is available, but quorv-updater is missing beside this copy"),
              std::string::npos)
        << joined(run);
    EXPECT_EQ(readFile(app_ / build_.program), oldProgram_);
    EXPECT_EQ(appFiles(), std::set<std::string>{build_.program});
  }

  Build build_;
  fs::path folder_;
  fs::path app_;
  fs::path downloads_;
  std::string oldProgram_;
  std::string nextProgram_;
  ChildProcess server_;
  ChildProcess web_;
  TestHttpServer misbehaving_;
};

class NativeUpdate : public UpdateTest {
 protected:
  void SetUp() override { setUpFor(nativeBuild()); }

  // quorv-chat started from an interactive shell in tmux, in its folder; `shell-status N` is
  // printed once it has ended.
  // `environment`: assignments for quorv-chat alone ("TMPDIR=/x ").
  void startFromShell(const std::string& arguments, int columns = 200,
                      const std::string& environment = {}) {
    // Wide enough for the longest line (a URL and a refusal) on one row.
    ASSERT_TRUE(pane_.start({"bash", "--norc", "--noprofile", "-i"}, columns, 40).ok());
    ASSERT_TRUE(pane_.type("PS1='prompt> '; cd " + shellQuote(app_.string())).ok());
    ASSERT_TRUE(pane_.keys({"Enter"}).ok());
    ASSERT_TRUE(
        pane_.type(environment + "./quorv-chat " + arguments + "; echo \"shell\"\"-status $?\"")
            .ok());
    ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  }

  void enter(const std::string& line) {
    ASSERT_TRUE(pane_.type(line).ok());
    ASSERT_TRUE(pane_.keys({"Enter"}).ok());
  }

  void expectShown(const std::string& text, std::chrono::milliseconds time = 20s) {
    const Status shown = pane_.waitForText(text, time);
    EXPECT_TRUE(shown.ok()) << shown.error;
  }

  TmuxPane pane_;
};

class WineUpdate : public UpdateTest {
 protected:
  void SetUp() override { setUpFor(windowsBuild()); }
};

// As a person does it: the offer appears after joining, /update replaces the program, and the
// new version comes back in the same terminal, in the foreground (it reads keys in raw mode,
// which a background job could not: the terminal would stop it), while the shell waits; the
// prompt returns only once the new version has ended.
TEST_F(NativeUpdate, SlashUpdateBringsTheNewVersionBackInTheSameTerminal) {
  publish(sign(nextProgram_, comment(kNextVersion)), nextProgram_);
  ASSERT_NO_FATAL_FAILURE(startFromShell("127.0.0.1"));
  const std::string offered =
      "quorv-chat " + std::string(kNextVersion) + " is available: type /update to install it";
  ASSERT_NO_FATAL_FAILURE(expectShown(offered));

  ASSERT_NO_FATAL_FAILURE(enter("/update"));
  ASSERT_NO_FATAL_FAILURE(expectShown("\xE2\x9C\x85 QUORV updated and restarted!", kRun));
  // The new version joins by itself (the updater starts it without arguments: discovery).
  Status s = pane_.waitForScreen(
      [](const std::vector<std::string>& screen) {
        return std::count_if(screen.begin(), screen.end(), [](const std::string& row) {
                 return row.starts_with(kConnected);
               }) == 2;
      },
      20s, "the new version joined");
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_NO_FATAL_FAILURE(enter("/update"));
  ASSERT_NO_FATAL_FAILURE(
      expectShown("quorv-chat " + std::string(kNextVersion) + " is up to date"));
  ASSERT_NO_FATAL_FAILURE(enter("hello from the new one"));
  ASSERT_NO_FATAL_FAILURE(expectShown("me: hello from the new one"));
  EXPECT_EQ(pane_.describe().find("shell-status"), std::string::npos)
      << "the shell came back early";
  EXPECT_NE(pane_.describe().find("downloaded and checked quorv-chat " + std::string(kNextVersion)),
            std::string::npos)
      << pane_.describe();

  ASSERT_NO_FATAL_FAILURE(enter("/quit"));
  s = pane_.waitForInputRow("prompt>", 10s);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_NE(pane_.describe().find("shell-status 0"), std::string::npos) << pane_.describe();

  EXPECT_EQ(readFile(app_ / "quorv-chat"), nextProgram_);
  EXPECT_EQ(appFiles(), installed());
  struct stat info {};
  ASSERT_EQ(stat((app_ / "quorv-chat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// In the chat, a refused download is one line and the chat goes on; a download in progress
// shows in the input row while keys work on, and Ctrl-C leaves without it, and without its file.
TEST_F(NativeUpdate, InTheChatARefusalIsOneLineAndCtrlCStopsADownload) {
  const std::string file = standIn();
  std::string tampered = file;
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string signature = sign(file, comment(kNextVersion));
  serveMisbehaving(signature, TestResponse::ok(tampered));
  ASSERT_NO_FATAL_FAILURE(startFromShell("--update-from " + misbehavingUrl() + " 127.0.0.1"));
  ASSERT_NO_FATAL_FAILURE(expectShown("is available: type /update to install it"));

  ASSERT_NO_FATAL_FAILURE(enter("/update"));
  ASSERT_NO_FATAL_FAILURE(expectShown("refused " + misbehavingFileUrl() +
                                      ": its signature does not verify (it is not the file "
                                      "that was signed)"));
  expectUnchanged("refused");
  ASSERT_NO_FATAL_FAILURE(enter("still chatting"));
  ASSERT_NO_FATAL_FAILURE(expectShown("me: still chatting"));

  serveMisbehaving(signature, TestResponse::stalling(file, file.size() / 3));
  ASSERT_NO_FATAL_FAILURE(enter("/update"));
  // Some of it has arrived, not all (the percentage follows the reads).
  Status s = pane_.waitForScreen(
      [](const std::vector<std::string>& screen) {
        const std::string row = lastRow(screen);
        return row.starts_with("[update ") && row.ends_with("%] >") &&
               !row.starts_with("[update 0%]") && !row.starts_with("[update 100%]");
      },
      20s, "a download part way in the input row");
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_NO_FATAL_FAILURE(enter("typed meanwhile"));
  ASSERT_NO_FATAL_FAILURE(expectShown("me: typed meanwhile"));
  const std::set<std::string> during = appFiles();
  EXPECT_EQ(during.size(), 3u) << "the download's file is there meanwhile";

  ASSERT_TRUE(pane_.keys({"C-c"}).ok());
  s = pane_.waitForInputRow("prompt>", 10s);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_NE(pane_.describe().find("shell-status 0"), std::string::npos) << pane_.describe();
  expectUnchanged("Ctrl-C");
}

TEST_F(NativeUpdate, RefusalsChangeNothing) { expectRefusals(); }

// Ctrl-C (SIGINT) during `--update`'s download: the download stops, its file goes, and the
// process ends by the signal as it would have without the update.
TEST_F(NativeUpdate, AnInterruptedUpdateLeavesNoFile) {
  const std::string file = standIn();
  serveMisbehaving(sign(file, comment(kNextVersion)),
                   TestResponse::stalling(file, file.size() / 3));
  ChildProcess update;
  ASSERT_TRUE(update.start(chatCommand({"--update", "--update-from", misbehavingUrl()})).ok());
  ASSERT_TRUE(waitForLine(update.out(),
                          "downloading quorv-chat " + std::string(kNextVersion) + ": 25%", 20s))
      << update.out().text() << update.err().text();
  update.signal(SIGINT);
  const std::optional<ExitStatus> ended = update.waitExit(10s);
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->exited);
  EXPECT_EQ(ended->signal, SIGINT);
  EXPECT_TRUE(
      waitForLine(update.err(), "quorv-chat: the update was interrupted; nothing was replaced", 5s))
      << update.err().text();
  expectUnchanged("interrupted");
}

// A full disk: the program's folder on a file system with room for the old program alone.
TEST_F(NativeUpdate, AFullDiskChangesNothing) {
  const fs::path small = folder_ / "small";
  fs::create_directories(small);
  const size_t room = oldProgram_.size() + fs::file_size(build_.updater) + (256 << 10);
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, ("size=" + std::to_string(room)).c_str()), 0);
  fs::copy_file(app_ / "quorv-chat", small / "quorv-chat");
  fs::copy_file(app_ / "quorv-updater", small / "quorv-updater");
  publish(sign(nextProgram_, comment(kNextVersion)), nextProgram_);

  const RunResult run =
      runProgram({(small / "quorv-chat").string(), "--update", "127.0.0.1"}, kRun);
  EXPECT_EQ(run.exit.code, 1) << joined(run);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << joined(run);
  EXPECT_EQ(readFile(small / "quorv-chat"), oldProgram_);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(small))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, installed());
  umount(small.c_str());
}

// The case quorv-updater exists for: quorv-chat.exe still runs (a chat in another window), so
// Windows keeps its file locked and the updater waits, its lines in the same pipe as for a
// script; once that chat has ended the file is replaced and the new version starts (and joins).
TEST_F(WineUpdate, TheOldProgramIsReplacedOnceItHasEndedAndTheNewOneStarts) {
  publish(sign(nextProgram_, comment(kNextVersion)), nextProgram_);
  ChildProcess chatting;
  ASSERT_TRUE(chatting.start(chatCommand({"--plain", "127.0.0.1"})).ok());
  ASSERT_TRUE(chatting.out().waitForLine(
      [](const std::string& line) { return line.starts_with("[USERNAME]"); }, kRun))
      << chatting.out().text() << chatting.err().text();

  // Without a server named: the box is found by discovery.
  ChildProcess update;
  ASSERT_TRUE(update.start(chatCommand({"--update"})).ok());
  update.closeStdin();
  ASSERT_TRUE(update.out().waitForLine(
      [](const std::string& line) { return line.starts_with("\xE2\x8F\xB3 Waiting to release"); },
      kRun))
      << update.out().text() << update.err().text();
  chatting.closeStdin();
  ASSERT_TRUE(chatting.waitExit(kRun));

  ASSERT_TRUE(update.out().waitForLine(
      [](const std::string& line) { return line.starts_with("[USERNAME]"); }, kRun))
      << update.out().text() << update.err().text();
  const std::string out = update.out().text();
  const std::vector<std::string> expected = {
      "quorv-chat " + std::string(kNextVersion) + " is available",
      "downloaded and checked quorv-chat " + std::string(kNextVersion),
      "handing over to ",
      "\xE2\x8F\xB3 Waiting to release lock on ",
      "\xE2\x9C\x85 QUORV updated and restarted!",
      "[USERNAME]",
  };
  size_t at = 0;
  for (const std::string& line : expected) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
    at = found;
  }
  EXPECT_EQ(readFile(app_ / build_.program), nextProgram_);
  EXPECT_EQ(appFiles(), installed());
  const RunResult version = runProgram(chatCommand({"--version"}), kRun);
  EXPECT_EQ(version.out, "quorv-chat " + std::string(kNextVersion) + "\n") << joined(version);
}

TEST_F(WineUpdate, RefusalsChangeNothing) { expectRefusals(); }

// setup.exe's copies are updated by setup.exe. With the new release's setup.exe signed on the
// box, --update downloads it into a folder of the user's own, checks it and names that copy,
// which the person then runs (as administrator); unsigned, it is neither fetched nor named.
TEST_F(WineUpdate, ACopyInstalledBySetupGetsTheNewSetupCheckedAndNamed) {
  publish(sign(nextProgram_, comment(kNextVersion)), nextProgram_);
  const std::string name = setupName();
  const std::string setup = standIn();
  EXPECT_TRUE(writeFile(app_ / "uninstall.exe", "setup.exe's uninstaller"));
  EXPECT_TRUE(writeFile(downloads_ / name, setup));
  const std::string instead = "was installed by setup.exe: run the new release's setup.exe instead";

  RunResult run = runProgram(chatCommand({"--update", "127.0.0.1"}), kRun);
  EXPECT_EQ(run.exit.code, 1) << joined(run);
  EXPECT_NE(run.err.find(instead + "\n"), std::string::npos) << joined(run);

  EXPECT_TRUE(writeFile(downloads_ / (name + ".minisig"), sign(setup, setupComment())));
  run = runProgram(chatCommand({"--update", "127.0.0.1"}), kRun);
  EXPECT_EQ(run.exit.code, 1) << joined(run);
  const std::string head = instead + " (";
  const size_t at = run.err.find(head);
  ASSERT_NE(at, std::string::npos) << joined(run);
  const size_t end = run.err.find(")\n", at);
  ASSERT_NE(end, std::string::npos) << joined(run);
  const std::string named = run.err.substr(at + head.size(), end - at - head.size());
  EXPECT_TRUE(named.ends_with("\\" + name)) << named;
  const fs::path copy = fromWindowsPath(named);
  EXPECT_TRUE(readFile(copy) == setup) << named << " as " << copy;
  EXPECT_EQ(readFile(app_ / build_.program), oldProgram_);
  std::error_code ignored;
  if (!named.empty()) fs::remove_all(copy.parent_path(), ignored);
}

// The same in the chat: the offer after joining names the setup.exe without fetching it; /update
// downloads and checks it and names the copy, which stays once the chat has ended. (Interactive
// mode runs natively only, so the Linux build stands in, with a setup.exe signed for its own
// platform.)
TEST_F(NativeUpdate, InTheChatACopyInstalledBySetupGetsTheCheckedSetupNamed) {
  publish(sign(nextProgram_, comment(kNextVersion)), nextProgram_);
  const std::string name = setupName();
  const std::string setup = standIn();
  EXPECT_TRUE(writeFile(app_ / "uninstall.exe", "setup.exe's uninstaller"));
  EXPECT_TRUE(writeFile(downloads_ / name, setup));
  EXPECT_TRUE(writeFile(downloads_ / (name + ".minisig"), sign(setup, setupComment())));
  const fs::path temporary = folder_ / "t";
  fs::create_directories(temporary);
  // Its folder for temporary files one of the test's, to look into.
  ASSERT_NO_FATAL_FAILURE(
      startFromShell("127.0.0.1", 300, "TMPDIR=" + shellQuote(temporary.string()) + " "));
  ASSERT_NO_FATAL_FAILURE(
      expectShown("run the new release's setup.exe instead; type /update to "
                  "download it"));
  EXPECT_TRUE(fs::is_empty(temporary)) << "downloaded before /update";

  ASSERT_NO_FATAL_FAILURE(enter("/update"));
  ASSERT_NO_FATAL_FAILURE(expectShown("/" + name + ")", kRun));
  ASSERT_NO_FATAL_FAILURE(enter("/quit"));
  const Status s = pane_.waitForInputRow("prompt>", 10s);
  ASSERT_TRUE(s.ok()) << s.error;
  std::vector<fs::path> copies;
  for (const auto& folder : fs::directory_iterator(temporary)) {
    for (const auto& file : fs::directory_iterator(folder.path())) copies.push_back(file.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].filename(), name);
  EXPECT_TRUE(readFile(copies[0]) == setup);
  EXPECT_NE(pane_.describe().find("instead (" + copies[0].string() + ")"), std::string::npos)
      << pane_.describe();
  EXPECT_EQ(readFile(app_ / "quorv-chat"), oldProgram_);
}

}  // namespace

// The programs are the build's own (compile-time paths); the suite needs no options.
std::string setUpE2eSuite(const E2eArguments&) {
  setenv("LC_ALL", "C.UTF-8", 1);
  chatStatePerTest();
  return {};
}
