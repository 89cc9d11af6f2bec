#include <windows.h>

#include "hold.h"

Status holdOpen(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Status::failure("CreateFileA failed, error " + std::to_string(GetLastError()));
  }
  return Status::success();
}
