// A log folder in memory, whose appends can be made to fail (a full disk).
#pragma once

#include <map>
#include <string>

#include "log_files.h"

class MemoryLogFiles final : public LogFiles {
 public:
  std::map<std::string, std::string> files;
  bool diskFull = false;

  Status append(const std::string& name, std::string_view bytes) override {
    if (diskFull) return Status::failure("There is not enough space on the disk.");
    files[name].append(bytes);
    return Status::success();
  }
  uint64_t size(const std::string& name) override {
    auto it = files.find(name);
    return it == files.end() ? 0 : it->second.size();
  }
  Status rename(const std::string& from, const std::string& to) override {
    auto it = files.find(from);
    if (it == files.end()) return Status::failure("no " + from);
    files[to] = std::move(it->second);
    files.erase(from);
    return Status::success();
  }
  Status remove(const std::string& name) override {
    files.erase(name);
    return Status::success();
  }
};
