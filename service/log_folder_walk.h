// The way to the service's log folder, %ProgramData%\QUORV\logs, one folder at a time from
// %ProgramData%, which only administrators control.
//
// Any user may make %ProgramData%\QUORV before the install. The installer takes it over, but
// whoever made it may have put a junction or symbolic link (a reparse point) at QUORV or at
// logs, or, holding a handle from before, put one there later: a link that leads anywhere, for
// example to a folder of the system's that the services' account may write, or one that the
// elevated uninstaller would empty. So no folder on the way may be a link. The service then
// writes no log at all rather than follow it, and says so where it can (service_event_win.h).
#pragma once

#include <string>
#include <vector>

#include "status.h"

enum class FolderKind { folder, link, other };

// The platform's side of the walk (log_folder_win.h).
class FolderWalk {
 public:
  virtual ~FolderWalk() = default;
  // Opens `name` in the folder opened last (at first in the base), making it a folder when it
  // is missing, and without following it when it is a link; says what it is in `kind`. What it
  // opens stays open, and in place, for as long as the walk lasts: nobody can rename it or put
  // something else under its name meanwhile.
  virtual Status open(const std::string& name, FolderKind& kind) = 0;
};

// Opens the folders `names` (e.g. "QUORV", "logs") one inside the other, starting in the base,
// which messages name as `shownBase` (e.g. "%ProgramData%"). Stops at the first that is a link
// or no folder, or cannot be opened (nothing is made inside it), with a message that names it.
Status walkToLogFolder(FolderWalk& walk, const std::string& shownBase,
                       const std::vector<std::string>& names);
