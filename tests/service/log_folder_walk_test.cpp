// The walk to the log folder refuses a link on the way, and makes nothing inside it.
#include "log_folder_walk.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A base folder whose entries are given by name; opening records the names in order.
class ScriptedWalk final : public FolderWalk {
 public:
  std::map<std::string, FolderKind> kinds;  // missing ones open as folders (made)
  std::string failing;                      // a name whose opening fails
  std::vector<std::string> opened;

  Status open(const std::string& name, FolderKind& kind) override {
    opened.push_back(name);
    if (name == failing) return Status::failure("Access is denied");
    auto it = kinds.find(name);
    kind = it == kinds.end() ? FolderKind::folder : it->second;
    return Status::success();
  }
};

TEST(LogFolderWalk, RefusesTheFirstLinkOrNonFolderAndGoesNoFurther) {
  const std::string linkText =
      " is a junction or symbolic link (a reparse point), which the service does not follow: it "
      "writes no log until the link is removed (setup.exe, run again, removes it) and the "
      "service started again";
  struct Case {
    const char* what;
    std::map<std::string, FolderKind> kinds;
    std::string failing;
    std::vector<std::string> opened;
    std::string error;  // empty: success
  } cases[] = {
      {"both folders (or made now)", {}, "", {"QUORV", "logs"}, ""},
      {"QUORV a link: logs is never made in what it leads to",
       {{"QUORV", FolderKind::link}},
       "",
       {"QUORV"},
       "%ProgramData%\\QUORV" + linkText},
      {"logs a link",
       {{"logs", FolderKind::link}},
       "",
       {"QUORV", "logs"},
       "%ProgramData%\\QUORV\\logs" + linkText},
      {"QUORV a file",
       {{"QUORV", FolderKind::other}},
       "",
       {"QUORV"},
       "%ProgramData%\\QUORV is not a folder; the service writes no log"},
      {"QUORV cannot be opened",
       {},
       "QUORV",
       {"QUORV"},
       "cannot open the log folder %ProgramData%\\QUORV: Access is denied; the service writes no "
       "log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWalk walk;
    walk.kinds = c.kinds;
    walk.failing = c.failing;
    const Status s = walkToLogFolder(walk, "%ProgramData%", {"QUORV", "logs"});
    EXPECT_EQ(s.ok(), c.error.empty());
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(walk.opened, c.opened);
  }
}

}  // namespace
