// The log folder on disk, for the service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log_files.h"
#include "status.h"

// The files of `folder` (an absolute path), which must exist. Other programs may read and
// even delete the files while the writer holds them open.
std::unique_ptr<LogFiles> openLogFolder(const std::wstring& folder);

// The files of the folder `names` below `base` (an absolute path that only administrators
// control), each folder on the way made when missing and refused when it is a link
// (log_folder_walk.h; messages name `base` as `shownBase`). Every folder on the way stays open
// for as long as `files` lives, shared for reading and writing but not for deleting, so that
// nobody can rename it or put a link under its name while the log is in use.
Status openLogFolderBelow(const std::wstring& base, const std::string& shownBase,
                          const std::vector<std::string>& names, std::unique_ptr<LogFiles>& files);
