#include "log_folder_walk.h"

Status walkToLogFolder(FolderWalk& walk, const std::string& shownBase,
                       const std::vector<std::string>& names) {
  std::string shown = shownBase;
  for (const std::string& name : names) {
    shown += "\\" + name;
    FolderKind kind = FolderKind::other;
    if (Status s = walk.open(name, kind); !s.ok()) {
      return Status::failure("cannot open the log folder " + shown + ": " + s.error +
                             "; the service writes no log");
    }
    if (kind == FolderKind::link) {
      return Status::failure(shown +
                             " is a junction or symbolic link (a reparse point), which the "
                             "service does not follow: it writes no log until the link is "
                             "removed (setup.exe, run again, removes it) and the service started "
                             "again");
    }
    if (kind == FolderKind::other) {
      return Status::failure(shown + " is not a folder; the service writes no log");
    }
  }
  return Status::success();
}
