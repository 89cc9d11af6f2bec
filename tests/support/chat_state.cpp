#include "chat_state.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "system_error.h"
#include "wine.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<ChatStateFolder> current;

// The prefix's %LOCALAPPDATA%: Wine names the user's profile folder after the Unix user.
std::string wineLocalAppData() {
  applyWineEnvironment();
  const passwd* user = getpwuid(getuid());
  const char* prefix = std::getenv("WINEPREFIX");
  if (user == nullptr || prefix == nullptr) return {};
  return std::string(prefix) + "/drive_c/users/" + user->pw_name + "/AppData/Local";
}

class PerTest : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    current = std::make_unique<ChatStateFolder>();
    if (const Status s = current->enter(); !s.ok()) {
      ADD_FAILURE() << "no state folder of the test's own for quorv-chat: " << s.error;
    }
  }
  void OnTestEnd(const testing::TestInfo&) override { current.reset(); }
};

}  // namespace

ChatStateFolder::~ChatStateFolder() { leave(); }

Status ChatStateFolder::enter() {
  leave();
  std::string pattern = (fs::temp_directory_path() / "quorv-chat-state-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return lastSystemFailure("mkdtemp");
  folder_ = pattern;
  const char* state = std::getenv("XDG_STATE_HOME");
  hadState_ = state != nullptr;
  oldState_ = hadState_ ? state : "";
  setenv("XDG_STATE_HOME", (folder_ + "/state").c_str(), 1);

  // A prefix that is not made yet has no user folder: nothing of it to cover.
  const std::string local = wineLocalAppData();
  std::error_code error;
  if (local.empty() || !fs::is_directory(local, error)) return Status::success();
  const std::string mounted = folder_ + "/wine";
  fs::create_directories(mounted, error);
  fs::create_directories(local + "/QUORV", error);
  if (error) return Status::failure("cannot make " + local + "/QUORV: " + error.message());
  if (::mount(mounted.c_str(), (local + "/QUORV").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return lastSystemFailure("cannot mount " + mounted + " on " + local + "/QUORV");
  }
  mountPoint_ = local + "/QUORV";
  return Status::success();
}

void ChatStateFolder::leave() {
  if (folder_.empty()) return;
  if (!mountPoint_.empty()) {
    // Detached: a wineserver that still holds the folder open must not keep it mounted.
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    mountPoint_.clear();
  }
  if (hadState_) {
    setenv("XDG_STATE_HOME", oldState_.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  folder_.clear();
}

std::string ChatStateFolder::portFile(bool wine) const {
  return folder_ + (wine ? "/wine/chat-source-port" : "/state/quorv/chat-source-port");
}

void chatStatePerTest() { testing::UnitTest::GetInstance()->listeners().Append(new PerTest); }

ChatStateFolder& currentChatState() { return *current; }
