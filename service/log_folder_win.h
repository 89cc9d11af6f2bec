// The log folder on disk, for the service.
#pragma once

#include <memory>
#include <string>

#include "log_files.h"

// The files of `folder` (an absolute path), which must exist. Other programs may read and
// even delete the files while the writer holds them open.
std::unique_ptr<LogFiles> openLogFolder(const std::wstring& folder);
