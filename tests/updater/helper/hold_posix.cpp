#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "hold.h"

Status holdOpen(const std::string& path) {
  if (::open(path.c_str(), O_RDONLY) < 0) return Status::failure(std::strerror(errno));
  return Status::success();
}
