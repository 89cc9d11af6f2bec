// The updater's step sequence against a scripted system: what it calls, in which order, and
// what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "status_lines.h"
#include "updater.h"

namespace {

// The scripted system. Every call is logged in order; printed lines appear as "print <line>".
struct World {
  std::map<std::string, FileIdentity> files;  // what identify finds; others are missing
  std::map<std::string, uint64_t> folders;    // folderVolume by target path; others unreadable
  int deleteFailures = 0;                     // how many deletions fail before one succeeds
  Status move;
  Status start;
  std::vector<std::string> log;
};
World world;

UpdaterSystem scriptedSystem() {
  UpdaterSystem system{};
  system.identify = [](const std::string& path, FileIdentity& out) {
    world.log.push_back("identify " + path);
    const auto found = world.files.find(path);
    if (found == world.files.end()) return Status::failure("No such file or directory");
    out = found->second;
    return Status::success();
  };
  system.folderVolume = [](const std::string& path, uint64_t& volume) {
    const auto found = world.folders.find(path);
    if (found == world.folders.end()) return Status::failure("No such file or directory");
    volume = found->second;
    return Status::success();
  };
  system.deletePath = [](const std::string& path) {
    world.log.push_back("delete " + path);
    if (world.deleteFailures > 0) {
      --world.deleteFailures;
      return Status::failure("in use");
    }
    return Status::success();
  };
  system.moveReplacing = [](const std::string& from, const std::string& to) {
    world.log.push_back("move " + from + " " + to);
    return world.move;
  };
  system.startProgram = [](const std::string& path) {
    world.log.push_back("start " + path);
    return world.start;
  };
  system.pause = [] { world.log.push_back("pause"); };
  system.print = [](std::string_view line) { world.log.push_back("print " + std::string(line)); };
  return system;
}

FileIdentity regularFile(uint64_t volume, uint64_t id) {
  return FileIdentity{.volume = volume, .fileHigh = 0, .fileLow = id, .regularFile = true};
}

class UpdaterSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    world = World{};
    world.files["new.exe"] = regularFile(7, 100);
    world.files["app/old.exe"] = regularFile(7, 200);
    world.folders["app/old.exe"] = 7;
  }

  std::vector<std::string> run(std::vector<std::string> args) {
    args.insert(args.begin(), "quorv-updater");
    runUpdater(args, scriptedSystem());
    return world.log;
  }

  // The log without the identity checks, which come before everything else.
  static std::vector<std::string> withoutChecks(const std::vector<std::string>& log) {
    std::vector<std::string> kept;
    for (const std::string& entry : log) {
      if (entry.rfind("identify ", 0) != 0) kept.push_back(entry);
    }
    return kept;
  }
};

TEST_F(UpdaterSequence, AnyArgumentCountButTwoPrintsTheUsageLineAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"new.exe"}, {"new.exe", "app/old.exe", "extra"}, {"a", "b", "c", "d"}};
  for (const auto& args : cases) {
    world.log.clear();
    EXPECT_EQ(run(args), std::vector<std::string>{"print " + usageLine()})
        << args.size() << " arguments";
  }
}

// What callers read, to the byte: the other tests build their lines from updater.h.
TEST_F(UpdaterSequence, StatusLinesAreTheBytesCallersRead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    void (*arrange)();
    std::vector<std::string> printed;
  };
  const Case cases[] = {
      {"usage", {}, [] {}, {"Usage: quorv-updater.exe <newFile> <targetExe>"}},
      {"a wait, then success",  // ⏳, ✅
       {"new.exe", "app/old.exe"},
       [] { world.deleteFailures = 1; },
       {"\xE2\x8F\xB3 Waiting to release lock on app/old.exe",
        "\xE2\x9C\x85 QUORV updated and restarted!"}},
      {"failed move",  // ❌
       {"new.exe", "app/old.exe"},
       [] { world.move = Status::failure("Access is denied."); },
       {"\xE2\x9D\x8C Failed to replace: cannot move new.exe to app/old.exe: Access is denied."}},
      {"failed start",  // ❌
       {"new.exe", "app/old.exe"},
       [] { world.start = Status::failure("cannot start app/old.exe: Exec format error"); },
       {"\xE2\x9D\x8C Failed to restart: cannot start app/old.exe: Exec format error"}},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    std::vector<std::string> printed;
    for (const std::string& entry : run(c.args)) {
      if (entry.rfind("print ", 0) == 0) printed.push_back(entry.substr(6));
    }
    EXPECT_EQ(printed, c.printed) << c.name;
  }
}

TEST_F(UpdaterSequence, DeletableTargetIsReplacedAndStartedWithoutWaiting) {
  const std::vector<std::string> expected = {"delete app/old.exe", "move new.exe app/old.exe",
                                             "start app/old.exe", "print " + successLine()};
  EXPECT_EQ(withoutChecks(run({"new.exe", "app/old.exe"})), expected);
}

TEST_F(UpdaterSequence, EachFailedDeletionPrintsTheWaitingLineThenPausesOnce) {
  world.deleteFailures = 3;
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back("delete app/old.exe");
    expected.push_back("print " + waitingLine("app/old.exe"));
    expected.push_back("pause");
  }
  expected.insert(expected.end(), {"delete app/old.exe", "move new.exe app/old.exe",
                                   "start app/old.exe", "print " + successLine()});
  EXPECT_EQ(withoutChecks(run({"new.exe", "app/old.exe"})), expected);
}

TEST_F(UpdaterSequence, TwentyFailedDeletionsStillEndInTheMove) {
  world.deleteFailures = 1000;
  world.move = Status::failure("Access is denied.");
  const std::vector<std::string> log = withoutChecks(run({"new.exe", "app/old.exe"}));
  ASSERT_EQ(log.size(), 20u * 3 + 2);
  for (size_t i = 0; i < 60; i += 3) {
    EXPECT_EQ(log[i], "delete app/old.exe");
    EXPECT_EQ(log[i + 1], "print " + waitingLine("app/old.exe"));
    EXPECT_EQ(log[i + 2], "pause");
  }
  EXPECT_EQ(log[60], "move new.exe app/old.exe");
  EXPECT_EQ(log[61],
            "print " + replaceFailedLine("cannot move new.exe to app/old.exe: Access is denied."));
}

TEST_F(UpdaterSequence, PathsWithSpacesArePrintedAsTheyAre) {
  world.files["my new.exe"] = regularFile(7, 100);
  world.deleteFailures = 1;
  run({"my new.exe", "C:\\Program Files\\Q\\q.exe"});
  EXPECT_EQ(world.log.at(3), "print " + waitingLine("C:\\Program Files\\Q\\q.exe"));
}

TEST_F(UpdaterSequence, FailedStartIsReportedAfterTheMove) {
  world.start = Status::failure("cannot start app/old.exe: Exec format error");
  const std::vector<std::string> expected = {
      "delete app/old.exe", "move new.exe app/old.exe", "start app/old.exe",
      "print " + restartFailedLine("cannot start app/old.exe: Exec format error")};
  EXPECT_EQ(withoutChecks(run({"new.exe", "app/old.exe"})), expected);
}

// The checks that keep the user's only copy of the program: each ends the run with one line,
// before anything is deleted.
TEST_F(UpdaterSequence, UnusableNewFileOrTargetStopsBeforeAnyDeletion) {
  struct Case {
    const char* name;
    void (*arrange)();
    const char* reason;
  };
  const Case cases[] = {
      {"new file missing", [] { world.files.erase("new.exe"); },
       "the new file new.exe cannot be used: No such file or directory"},
      {"new file is a folder", [] { world.files["new.exe"].regularFile = false; },
       "the new file new.exe is not a regular file"},
      {"same file under another name", [] { world.files["app/old.exe"] = regularFile(7, 100); },
       "new.exe and app/old.exe are the same file; deleting the target would delete the new "
       "file"},
      {"target folder on another volume", [] { world.folders["app/old.exe"] = 8; },
       "the new file new.exe is on another volume than the folder of app/old.exe, so it cannot "
       "be renamed into place"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    EXPECT_EQ(withoutChecks(run({"new.exe", "app/old.exe"})),
              std::vector<std::string>{"print " + replaceFailedLine(c.reason)})
        << c.name;
  }
}

TEST_F(UpdaterSequence, SameIdOnAnotherVolumeIsAnotherFile) {
  world.files["app/old.exe"] = regularFile(9, 100);
  world.folders["app/old.exe"] = 7;
  EXPECT_EQ(run({"new.exe", "app/old.exe"}).back(), "print " + successLine());
}

TEST_F(UpdaterSequence, MissingTargetOrUnreadableFolderIsLeftToTheLoopAndTheMove) {
  world.files.erase("app/old.exe");
  world.folders.clear();
  world.deleteFailures = 1000;
  const std::vector<std::string> log = run({"new.exe", "app/old.exe"});
  EXPECT_EQ(std::count(log.begin(), log.end(), "print " + waitingLine("app/old.exe")), 20);
  EXPECT_EQ(log.back(), "print " + successLine());
}

}  // namespace
