// quorv-chat's own source port, on both builds: the range it is chosen from, the pick, and the
// file that keeps it (on the real file system, in a folder of the test's own), with the
// environment that names the user's state folder.
#include "source_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "state_file.h"

namespace {

namespace fs = std::filesystem;

// A RandomBelow that gives `values` in turn (then 0), and checks what it is asked for.
RandomBelow sequence(std::vector<uint32_t> values) {
  return [values = std::move(values), next = size_t{0}](uint32_t below) mutable {
    EXPECT_EQ(below, sourcePortChoices());
    return next < values.size() ? values[next++] : 0;
  };
}

bool anyFree(uint16_t) { return true; }

// The port that the randomness giving `n` picks.
uint16_t nth(uint32_t n) { return pickSourcePort(sequence({n}), anyFree); }

TEST(ChatSourcePort, TheRangeButTheChatsOwnAndCommonServicePortsIsChosenFromEachAlike) {
  const struct {
    uint16_t port;
    bool choice;
  } edges[] = {
      {0, false},    {1023, false}, {1024, true},   {1079, true},   {1080, false},
      {1081, true},  {3306, false}, {5432, false},  {7999, true},   {8000, false},
      {8080, false}, {8099, false}, {8100, true},   {8999, true},   {9000, false},
      {9001, false}, {9100, false}, {9101, true},   {11211, false}, {27017, false},
      {27020, true}, {32767, true}, {32768, false}, {49152, false}, {65535, false},
  };
  for (const auto& e : edges) EXPECT_EQ(isSourcePortChoice(e.port), e.choice) << e.port;
  // Most of the range is left: the table is of a few dozen services.
  EXPECT_GT(sourcePortChoices(), 30000u);

  // Each number the randomness can give is one port, and together they are every choice.
  std::set<uint16_t> picked;
  for (uint32_t n = 0; n < sourcePortChoices(); ++n) {
    const uint16_t port = nth(n);
    ASSERT_TRUE(isSourcePortChoice(port)) << n << " gave " << port;
    picked.insert(port);
  }
  EXPECT_EQ(picked.size(), sourcePortChoices());
}

TEST(ChatSourcePort, APickPassesOverPortsThatAreNotFreeForAFewTries) {
  std::vector<uint16_t> asked;
  const auto busyBut = [&](uint16_t freePort) {
    return [&asked, freePort](uint16_t port) {
      asked.push_back(port);
      return port == freePort;
    };
  };
  // n = 0, 1, 2 are ports 1024, 1025, 1026.
  EXPECT_EQ(pickSourcePort(sequence({0, 1, 2, 3}), busyBut(1026)), 1026);
  EXPECT_EQ(asked, (std::vector<uint16_t>{1024, 1025, 1026}));
  // None free: a bounded number of tries, then the last one (the connect falls back from it).
  asked.clear();
  EXPECT_EQ(pickSourcePort(sequence({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), busyBut(0)), 1031);
  EXPECT_EQ(asked.size(), 8u);
}

TEST(ChatSourcePort, ASavedTextNamesAPortToChooseOrNothing) {
  const struct {
    std::string text;
    int port;  // -1: none
  } cases[] = {
      {"23456\n", 23456},
      {"23456", 23456},
      {" 23456\r\n", 23456},
      {"01024\n", 1024},
      {"", -1},
      {"\n", -1},
      {"abc\n", -1},
      {"23456x\n", -1},
      {"+23456\n", -1},
      {"-1\n", -1},
      {"2345 6\n", -1},
      {"8000\n", -1},
      {"1023\n", -1},
      {"3306\n", -1},
      {"40000\n", -1},
      {"99999\n", -1},
      {"123456\n", -1},
      {"0x5000\n", -1},
      {std::string("23456\0", 6), -1},
  };
  for (const auto& c : cases) {
    const std::optional<uint16_t> port = parseSavedPort(c.text);
    if (c.port < 0) {
      EXPECT_FALSE(port.has_value()) << "[" << c.text << "] gave " << port.value_or(0);
    } else {
      EXPECT_EQ(port, std::optional<uint16_t>(static_cast<uint16_t>(c.port))) << c.text;
    }
  }
  EXPECT_EQ(parseSavedPort(savedPortText(23456)), std::optional<uint16_t>(23456));
}

class ChatSavedPort : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("quorv-source-port-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    path_ = (folder_ / "state" / "quorv" / std::string(kSourcePortFile)).string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  SourcePortChoice choose(bool newName, std::vector<uint32_t> random) {
    return chooseSourcePort(path_, "", newName, sequence(std::move(random)), anyFree);
  }
  std::string saved() {
    std::string text;
    const Status s = readSmallFile(path_, 100, text);
    EXPECT_TRUE(s.ok()) << s.error;
    return text;
  }
  // The state folder holds the file alone: no new file was left beside it.
  void expectOnlyTheFile() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{std::string(kSourcePortFile)});
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(ChatSavedPort, TheFirstRunPicksAndKeepsAPortThatTheNextRunsUse) {
  const SourcePortChoice first = choose(false, {100});  // the folders are made on the way
  EXPECT_EQ(first.port, nth(100));
  EXPECT_EQ(first.news, PortNews::first);
  EXPECT_EQ(first.keepFailure, "");
  EXPECT_EQ(saved(), std::to_string(nth(100)) + "\n");
  expectOnlyTheFile();

  for (int run = 0; run < 2; ++run) {
    const SourcePortChoice next = choose(false, {200});
    EXPECT_EQ(next.port, nth(100));
    EXPECT_EQ(next.news, PortNews::kept);
  }
  EXPECT_EQ(saved(), std::to_string(nth(100)) + "\n");
}

TEST_F(ChatSavedPort, NewNamePicksAnotherAndKeepsIt) {
  ASSERT_EQ(choose(false, {100}).port, nth(100));
  const SourcePortChoice asked = choose(true, {300});
  EXPECT_EQ(asked.port, nth(300));
  EXPECT_EQ(asked.news, PortNews::asked);
  EXPECT_EQ(saved(), std::to_string(nth(300)) + "\n");
  expectOnlyTheFile();
  EXPECT_EQ(choose(false, {400}).port, nth(300));
}

TEST_F(ChatSavedPort, ADamagedFileIsAsGoodAsNoneAndIsReplaced) {
  for (const std::string& damaged :
       std::vector<std::string>{"", "garbage\n", "65000\n", std::string(5000, '7')}) {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << damaged;
    const SourcePortChoice choice = choose(false, {500});
    EXPECT_EQ(choice.port, nth(500)) << damaged.substr(0, 20);
    EXPECT_EQ(choice.news, PortNews::first);
    EXPECT_EQ(choice.keepFailure, "");
    EXPECT_EQ(saved(), std::to_string(nth(500)) + "\n");
  }
  expectOnlyTheFile();
}

TEST_F(ChatSavedPort, APortThatCannotBeKeptServesThisRunAloneAndSaysWhy) {
  // The state folder's place is taken by a file: the folder can't be made.
  fs::create_directories(folder_);
  std::ofstream(folder_ / "state", std::ios::binary) << "a file";
  const SourcePortChoice blocked = choose(false, {100});
  EXPECT_EQ(blocked.port, nth(100));
  EXPECT_EQ(blocked.news, PortNews::first);
  EXPECT_NE(blocked.keepFailure.find((folder_ / "state").string()), std::string::npos)
      << blocked.keepFailure;

  // No state folder at all.
  const SourcePortChoice none =
      chooseSourcePort("", "no home folder is known", false, sequence({100}), anyFree);
  EXPECT_EQ(none.port, nth(100));
  EXPECT_EQ(none.news, PortNews::first);
  EXPECT_EQ(none.keepFailure, "no home folder is known");
}

// Two first runs at once: the other one keeps its port between this one's look at the file and
// its write (in the pick, here). This run takes that port, the one kept from now on.
TEST_F(ChatSavedPort, TwoFirstRunsAtOnceKeepOnePort) {
  fs::create_directories(fs::path(path_).parent_path());
  const auto otherRunKeepsItsPort = [this](uint16_t) {
    if (!fs::exists(path_)) std::ofstream(path_, std::ios::binary) << "2345\n";
    return true;
  };
  const SourcePortChoice choice =
      chooseSourcePort(path_, "", false, sequence({100}), otherRunKeepsItsPort);
  EXPECT_EQ(choice.port, 2345);
  EXPECT_EQ(choice.news, PortNews::first);
  EXPECT_EQ(choice.keepFailure, "");
  EXPECT_EQ(saved(), "2345\n");
  expectOnlyTheFile();
}

#ifndef _WIN32
// The first line of `file`, with its line feed.
std::string textOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  return std::getline(in, line) ? line + "\n" : line;
}

// Only a regular file of the user's own, in a folder of the user's own, is read, never through a
// link, never waiting on a FIFO; anything else is as good as no file, and replaced where the
// folder is the user's.
TEST_F(ChatSavedPort, NothingButAFileOfTheUsersOwnIsRead) {
  const fs::path state = fs::path(path_).parent_path();
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(state);
  std::ofstream(elsewhere, std::ios::binary) << "2345\n";
  const auto chooseWithin = [this](std::chrono::seconds limit) {
    auto choosing = std::async(std::launch::async, [this] { return choose(false, {100}); });
    if (choosing.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "still choosing after " << limit.count() << " s";
      // A reader that waits for a FIFO's writer: given one, so that the test can end.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return choosing.get();
  };

  const struct {
    const char* what;
    std::function<void()> put;  // what is at the file's place
    bool replaced;              // the folder is the user's: the new port is kept there
    bool asRoot = false;        // only root can give a file to another user
  } cases[] = {
      {"a symbolic link to a file with a port", [&] { fs::create_symlink(elsewhere, path_); },
       true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); }, true},
      {"a folder", [&] { fs::create_directory(path_); }, false},
      {"a file in a folder that others may write to",
       [&] {
         std::ofstream(path_, std::ios::binary) << "2345\n";
         fs::permissions(state, fs::perms::all);
       },
       false},
      {"a file of another user's",
       [&] {
         std::ofstream(path_, std::ios::binary) << "2345\n";
         ASSERT_EQ(::chown(path_.c_str(), 1, 1), 0);
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRoot && ::geteuid() != 0) continue;
    c.put();
    const SourcePortChoice choice = chooseWithin(std::chrono::seconds(10));
    EXPECT_EQ(choice.port, nth(100));
    EXPECT_EQ(choice.news, PortNews::first);
    if (c.replaced) {
      EXPECT_EQ(choice.keepFailure, "");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path_)));
      EXPECT_EQ(saved(), std::to_string(nth(100)) + "\n");
    } else {
      EXPECT_NE(choice.keepFailure, "");
    }
    EXPECT_EQ(textOf(elsewhere), "2345\n") << "written through the link";
    fs::permissions(state, fs::perms::owner_all);
    fs::remove_all(path_);
  }
}
#endif

#ifdef _WIN32
// Only a disk file is read: a device at the file's place is none. (A reparse point at the file,
// a symbolic link, is none either; Wine shows a Unix symbolic link to a file as a plain file, so
// only Windows shows that.)
TEST(ChatStateFile, ADeviceIsNoFile) {
  std::string text;
  const Status s = readSmallFile("NUL", 100, text);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.is(FailureKind::endOfStream)) << s.error;
}
#endif

TEST(ChatStateFolder, FollowsTheEnvironment) {
  std::string path;
#ifdef _WIN32
  const std::string kept =
      std::getenv("LOCALAPPDATA") != nullptr ? std::getenv("LOCALAPPDATA") : "";
  for (const char* absolute : {"D:\\Users\\me\\AppData\\Local\\", "d:/Users/me/AppData/Local",
                               "\\\\server\\share\\me\\Local"}) {
    ASSERT_EQ(_putenv_s("LOCALAPPDATA", absolute), 0);
    ASSERT_TRUE(userStateFile("x", path).ok());
    std::string folder = absolute;
    while (folder.back() == '\\') folder.pop_back();
    EXPECT_EQ(path, folder + "\\QUORV\\x");
  }
  // A path that depends on the current folder is passed over for the known folder, which is
  // absolute.
  for (const char* relative : {"relative\\folder", "C:relative", "\\rooted\\folder", ".\\here"}) {
    ASSERT_EQ(_putenv_s("LOCALAPPDATA", relative), 0);
    ASSERT_TRUE(userStateFile("x", path).ok());
    EXPECT_TRUE(path.size() > 3 && path[1] == ':' && path[2] == '\\') << relative << ": " << path;
    EXPECT_TRUE(path.ends_with("\\QUORV\\x")) << path;
    EXPECT_EQ(path.find(relative), std::string::npos) << path;
  }
  ASSERT_EQ(_putenv_s("LOCALAPPDATA", kept.c_str()), 0);
#else
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const std::string state =
      std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
  setenv("HOME", "/home/me", 1);
  setenv("XDG_STATE_HOME", "/var/state/me/", 1);
  ASSERT_TRUE(userStateFile("x", path).ok());
  EXPECT_EQ(path, "/var/state/me/quorv/x");
  // The specification's rule: a relative XDG_STATE_HOME counts as not set.
  for (const char* ignored : {"", "relative/state"}) {
    setenv("XDG_STATE_HOME", ignored, 1);
    ASSERT_TRUE(userStateFile("x", path).ok());
    EXPECT_EQ(path, "/home/me/.local/state/quorv/x") << ignored;
  }
  setenv("HOME", home.c_str(), 1);
  if (state.empty()) {
    unsetenv("XDG_STATE_HOME");
  } else {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
#endif
}

}  // namespace
