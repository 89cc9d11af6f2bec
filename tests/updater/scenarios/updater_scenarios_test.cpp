// The updater programs themselves, each run in a folder of its own: the native program, and
// quorv-updater.exe of the Windows build under Wine (suites named Native... and Wine...).
//
// The new program file is a copy of updater_test_helper, which, once started by the updater,
// writes its argv[0] to started.txt in its current directory: the test's folder, inherited
// through the updater.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "file_bytes.h"
#include "status_lines.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for twenty one-second pauses plus Wine starting up on a busy machine.
constexpr auto kWholeRun = 90s;

struct Build {
  std::string name;
  bool wine = false;
  std::string updater;
  std::string helper;
  std::string exe;  // the program file extension
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

Build nativeBuild() { return {"Native", false, QUORV_UPDATER, QUORV_UPDATER_HELPER, ""}; }

Build windowsBuild() {
  const std::string dir = QUORV_WINDOWS_BUILD_DIR;
  return {"Wine", true, dir + "/client/updater/quorv-updater.exe",
          dir + "/tests/updater/updater_test_helper.exe", ".exe"};
}

// Empty when the file is missing.
bool isFinalLine(const std::string& line) {
  return line == usageLine() || line == successLine() || line.starts_with(replaceFailedLine()) ||
         line.starts_with(restartFailedLine());
}

struct UpdaterOutput {
  std::optional<ExitStatus> exit;
  std::vector<std::string> lines;
  std::vector<std::chrono::steady_clock::time_point> arrivals;  // one per line
};

class ScenarioFolder : public ::testing::Test {
 protected:
  void startIn(const Build& build) {
    build_ = build;
    ASSERT_TRUE(fs::exists(build_.updater) && fs::exists(build_.helper))
        << "missing " << build_.updater << " or " << build_.helper
        << (build_.wine ? " (build the windows preset first)" : "");
    if (build_.wine) applyWineEnvironment();
    char pattern[] = "/tmp/quorv-updater-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    home_ = fs::current_path();
    // The started program writes its marker into its inherited current directory.
    fs::current_path(folder_);
    helperBytes_ = readFile(build_.helper);
    ASSERT_FALSE(helperBytes_.empty());
  }

  void TearDown() override {
    updater_.reset();
    std::error_code ignored;
    if (!otherVolume_.empty()) fs::remove_all(otherVolume_, ignored);
    if (folder_.empty()) return;
    fs::current_path(home_);
    fs::remove_all(folder_, ignored);
  }

  // A folder on another file system than the test's folder, if the machine has one.
  std::optional<fs::path> folderOnAnotherVolume() {
    struct stat here {};
    struct stat shm {};
    if (::stat(folder_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
      return std::nullopt;
    }
    char pattern[] = "/dev/shm/quorv-updater-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return std::nullopt;
    otherVolume_ = pattern;
    return otherVolume_;
  }

  std::string program(const std::string& stem) const { return stem + build_.exe; }

  // A target in the current folder as a caller would pass it. Linux looks a bare name up in
  // PATH only; Windows looks in the current folder first, which the bare name exercises.
  std::string here(const std::string& name) const { return build_.wine ? name : "./" + name; }

  // `path` (absolute) as the program under test spells it.
  std::string spelled(const fs::path& path) const {
    if (!build_.wine) return path.string();
    std::string text = "Z:" + path.string();
    for (char& c : text) {
      if (c == '/') c = '\\';
    }
    return text;
  }

  void installNewProgram(const fs::path& path) {
    EXPECT_TRUE(writeFile(path, helperBytes_));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  std::vector<std::string> command(const std::string& exe, std::vector<std::string> args) const {
    if (build_.wine) return wineCommand(exe, args);
    args.insert(args.begin(), exe);
    args.insert(args.begin(), wrapper_.begin(), wrapper_.end());
    return args;
  }

  // Runs the updater to its final line, noting when each line arrived. `onLine` sees each line
  // as it comes, with its index.
  UpdaterOutput runUpdater(const std::vector<std::string>& args,
                           const std::function<void(size_t, const std::string&)>& onLine = {}) {
    UpdaterOutput run;
    updater_ = std::make_unique<ChildProcess>();
    ChildProcess& updater = *updater_;
    const Status started = updater.start(command(build_.updater, args));
    EXPECT_TRUE(started.ok()) << started.error;
    if (!started.ok()) return run;
    const auto deadline = std::chrono::steady_clock::now() + kWholeRun;
    for (size_t i = 0;; ++i) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const auto index = updater.out().waitForLineIndex([](const std::string&) { return true; },
                                                        std::max(left, 0ms), i);
      if (!index) break;
      run.arrivals.push_back(std::chrono::steady_clock::now());
      const std::string line = updater.out().lines().at(i);
      run.lines.push_back(line);
      if (onLine) onLine(i, line);
      if (isFinalLine(line)) break;
    }
    run.exit = updater.waitExit(30s);
    return run;
  }

  // The marker of the started program, waiting for it to appear.
  std::optional<std::string> startedAs() const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = readFile("started.txt");
      if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The started program writes this to its standard error, which is the updater's own.
  bool startedProgramSharedOurStderr(const std::string& argv0) const {
    const std::string expected = "started as " + argv0;
    return updater_ && updater_->err()
                           .waitForLine([&](const std::string& l) { return l == expected; }, 30s)
                           .has_value();
  }

  // Status 0, and nothing on standard error but what the started program wrote there (under
  // Wine, Wine itself may write there too).
  void expectCleanExit(const UpdaterOutput& run) const {
    ASSERT_TRUE(run.exit.has_value()) << "the updater did not end";
    EXPECT_TRUE(run.exit->exited && run.exit->code == 0) << run.exit->describe();
    if (build_.wine || !updater_) return;
    for (const std::string& line : updater_->err().lines()) {
      EXPECT_EQ(line.rfind("started as ", 0), 0u) << "on standard error: " << line;
    }
  }

  Build build_;
  std::vector<std::string> wrapper_;       // the native updater's command line starts with it
  std::unique_ptr<ChildProcess> updater_;  // the last run's
  fs::path otherVolume_;
  fs::path folder_;
  fs::path home_;
  std::string helperBytes_;
};

class UpdaterRun : public ScenarioFolder, public ::testing::WithParamInterface<Build> {
 protected:
  void SetUp() override { startIn(GetParam()); }
};

TEST_P(UpdaterRun, AnyArgumentCountButTwoPrintsOnlyTheUsageLine) {
  installNewProgram(program("new"));
  EXPECT_TRUE(writeFile(program("target"), "old"));
  const std::vector<std::vector<std::string>> cases = {
      {}, {program("new")}, {program("new"), program("target"), "extra"}};
  for (const auto& args : cases) {
    const UpdaterOutput run = runUpdater(args);
    expectCleanExit(run);
    EXPECT_EQ(run.lines, std::vector<std::string>{usageLine()}) << args.size() << " arguments";
  }
  EXPECT_EQ(readFile(program("new")), helperBytes_);
  EXPECT_EQ(readFile(program("target")), "old");
  EXPECT_FALSE(fs::exists("started.txt"));
}

TEST_P(UpdaterRun, DeletableTargetIsReplacedAndStartedAtOnce) {
  installNewProgram(program("new"));
  EXPECT_TRUE(writeFile(program("target"), "old"));
  const UpdaterOutput run = runUpdater({program("new"), here(program("target"))});
  expectCleanExit(run);
  EXPECT_EQ(run.lines, std::vector<std::string>{successLine()});
  EXPECT_FALSE(fs::exists(program("new")));
  EXPECT_EQ(readFile(program("target")), helperBytes_);
  EXPECT_EQ(startedAs(), here(program("target")));
  EXPECT_TRUE(startedProgramSharedOurStderr(here(program("target"))));
}

TEST_P(UpdaterRun, ReadOnlyFileOrEmptyFolderAtTheTargetIsDeletedAtTheFirstAttempt) {
  for (const bool folder : {false, true}) {
    fs::remove(program("target"));
    installNewProgram(program("new"));
    if (folder) {
      fs::create_directory(program("target"));
    } else {
      EXPECT_TRUE(writeFile(program("target"), "old"));
      fs::permissions(program("target"), fs::perms::owner_read | fs::perms::group_read);
    }
    const UpdaterOutput run = runUpdater({program("new"), here(program("target"))});
    expectCleanExit(run);
    EXPECT_EQ(run.lines, std::vector<std::string>{successLine()}) << (folder ? "folder" : "file");
    EXPECT_EQ(readFile(program("target")), helperBytes_);
    ASSERT_TRUE(startedAs().has_value());
    fs::remove("started.txt");
  }
}

TEST_P(UpdaterRun, TargetPathWithSpacesReachesTheProgramAsItsName) {
  fs::create_directory(folder_ / "folder with spaces");
  const fs::path target = folder_ / "folder with spaces" / program("tar get");
  installNewProgram(program("new version"));
  EXPECT_TRUE(writeFile(target, "old"));
  const UpdaterOutput run = runUpdater({program("new version"), spelled(target)});
  expectCleanExit(run);
  EXPECT_EQ(run.lines, std::vector<std::string>{successLine()});
  EXPECT_EQ(readFile(target), helperBytes_);
  EXPECT_EQ(startedAs(), spelled(target));
}

// The one long case: twenty attempts a second apart, then the move all the same.
TEST_P(UpdaterRun, MissingTargetCostsTwentyWaitsThenIsInstalled) {
  fs::create_directory("new folder");
  const std::string target =
      build_.wine ? "new folder\\" + program("tar get") : "new folder/" + program("tar get");
  installNewProgram(program("new"));
  const UpdaterOutput run = runUpdater({program("new"), target});
  expectCleanExit(run);
  ASSERT_EQ(run.lines.size(), 21u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(run.lines[i], waitingLine(target)) << i;
  EXPECT_EQ(run.lines[20], successLine());
  // A pause of a second follows every waiting line, the twentieth included. The bounds leave
  // room for a test thread that notices a line late.
  for (size_t i = 1; i < run.arrivals.size(); ++i) {
    EXPECT_GE(run.arrivals[i] - run.arrivals[i - 1], 250ms) << "before line " << i;
  }
  EXPECT_GE(run.arrivals.back() - run.arrivals.front(), 19s);
  EXPECT_EQ(readFile("new folder/" + program("tar get")), helperBytes_);
  EXPECT_EQ(startedAs(), target);
}

TEST_P(UpdaterRun, NewFileThatCannotStartIsReportedAndStaysInPlace) {
  EXPECT_TRUE(writeFile(program("new"), "not a program\n"));
  fs::permissions(program("new"), fs::perms::owner_all);
  EXPECT_TRUE(writeFile(program("target"), "old"));
  const UpdaterOutput run = runUpdater({program("new"), here(program("target"))});
  expectCleanExit(run);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].starts_with(restartFailedLine())) << run.lines[0];
  EXPECT_EQ(readFile(program("target")), "not a program\n");
}

// Runs that would leave no program behind are refused before anything is deleted.
TEST_P(UpdaterRun, HopelessReplacementsLeaveTheTargetAlone) {
  installNewProgram(program("new"));
  EXPECT_TRUE(writeFile(program("target"), "old"));
  fs::create_directory("new-folder");
  const std::string sameTarget = build_.wine ? ".\\" + program("target") : "./" + program("target");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {
      {"new file missing", {program("missing"), program("target")}},
      {"new file is a folder", {"new-folder", program("target")}},
      {"new file is the target", {program("target"), sameTarget}},
  };
  const std::optional<fs::path> elsewhere = folderOnAnotherVolume();
  if (elsewhere) {
    installNewProgram(*elsewhere / program("new"));
    cases.push_back(
        {"new file on another volume", {spelled(*elsewhere / program("new")), program("target")}});
  } else {
    std::cout << "no second file system at /dev/shm: the other-volume case is left out\n";
  }
  for (const Case& c : cases) {
    const UpdaterOutput run = runUpdater(c.args);
    expectCleanExit(run);
    ASSERT_EQ(run.lines.size(), 1u) << c.name;
    EXPECT_TRUE(run.lines[0].starts_with(replaceFailedLine())) << c.name << ": " << run.lines[0];
    EXPECT_EQ(readFile(program("target")), "old") << c.name;
  }
  EXPECT_EQ(readFile(program("new")), helperBytes_);
  EXPECT_FALSE(fs::exists("started.txt"));
}

INSTANTIATE_TEST_SUITE_P(Native, UpdaterRun, ::testing::Values(nativeBuild()),
                         [](const auto&) { return std::string("program"); });
INSTANTIATE_TEST_SUITE_P(Wine, UpdaterRun, ::testing::Values(windowsBuild()),
                         [](const auto&) { return std::string("exe"); });

// Linux renames a file over another in one step, and the updater deletes nothing before, so a
// rename that fails leaves the old program where it was. Here the target's folder is a second
// mount of a folder beside the new file (a bind mount, in a mount namespace of the updater's
// own): the same file system, so that every check before the move passes, and a rename from
// one mount to another fails all the same (EXDEV).
class NativeUpdater : public ScenarioFolder {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace";
    startIn(nativeBuild());
  }
};

TEST_F(NativeUpdater, ARenameThatFailsLeavesTheOldProgram) {
  installNewProgram("new");
  fs::create_directory("real");
  fs::create_directory("mounted");
  EXPECT_TRUE(writeFile("real/target", "old"));
  wrapper_ = {"unshare", "--mount", "sh", "-c", "mount --bind real mounted && exec \"$@\"", "sh"};
  const UpdaterOutput run = runUpdater({"new", "mounted/target"});
  expectCleanExit(run);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].starts_with(replaceFailedLine("cannot move new to mounted/target: ")))
      << run.lines[0];
  EXPECT_EQ(readFile("real/target"), "old");
  EXPECT_EQ(readFile("new"), helperBytes_);
  EXPECT_FALSE(fs::exists("started.txt"));
}

// Windows keeps a file that another process holds open from being deleted or replaced; Wine
// does the same. The holder is the helper program, which lets go when its input ends.
class WineUpdater : public ScenarioFolder {
 protected:
  void SetUp() override {
    if (std::string(QUORV_WINDOWS_BUILD_DIR).empty()) GTEST_SKIP() << "no Windows build";
    startIn(windowsBuild());
    if (HasFatalFailure()) return;
    installNewProgram("new.exe");
    EXPECT_TRUE(writeFile("target.exe", "old"));
    const Status started = holder_.start(wineCommand(build_.helper, {"hold", "target.exe"}));
    ASSERT_TRUE(started.ok()) << started.error;
    ASSERT_TRUE(holder_.out().waitForLine([](const std::string& l) { return l == "held"; }, 60s))
        << holder_.out().text() << holder_.err().text();
  }

  ChildProcess holder_;
};

TEST_F(WineUpdater, TargetReleasedAfterThreeAttemptsCostsExactlyThreeWaits) {
  // Released right after the third waiting line, during the pause before the fourth attempt.
  const UpdaterOutput run = runUpdater({"new.exe", "target.exe"}, [&](size_t i, const auto&) {
    if (i == 2) holder_.closeStdin();
  });
  expectCleanExit(run);
  const std::vector<std::string> expected = {waitingLine("target.exe"), waitingLine("target.exe"),
                                             waitingLine("target.exe"), successLine()};
  EXPECT_EQ(run.lines, expected);
  EXPECT_EQ(readFile("target.exe"), helperBytes_);
  EXPECT_EQ(startedAs(), "target.exe");
}

TEST_F(WineUpdater, TargetHeldThroughTheWholeLoopFailsTheMove) {
  const UpdaterOutput run = runUpdater({"new.exe", "target.exe"});
  holder_.closeStdin();
  expectCleanExit(run);
  ASSERT_EQ(run.lines.size(), 21u);
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(run.lines[i], waitingLine("target.exe")) << i;
  EXPECT_TRUE(run.lines[20].starts_with(replaceFailedLine("cannot move new.exe to target.exe: ")))
      << run.lines[20];
  EXPECT_EQ(readFile("target.exe"), "old");
  EXPECT_EQ(readFile("new.exe"), helperBytes_);
  EXPECT_FALSE(fs::exists("started.txt"));
}

}  // namespace
