#include <unistd.h>

#include <climits>

#include "program_path.h"
#include "system_error.h"

Status ownProgramPath(std::string& path) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0) return lastSystemFailure("cannot find this program's file");
  if (static_cast<size_t>(length) == buffer.size()) {
    return Status::failure("cannot find this program's file: its path is too long");
  }
  buffer.resize(static_cast<size_t>(length));
  path = std::move(buffer);
  return Status::success();
}
