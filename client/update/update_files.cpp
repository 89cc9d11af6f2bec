#include "update_files.h"

#include <sodium.h>

#include <cstdio>

std::string folderOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return {};
  return std::string(path.substr(0, separator + 1));
}

std::string uniqueName(std::string_view prefix) {
  unsigned char random[8];
  // sodium_init() only picks implementations; randombytes works without it too.
  randombytes_buf(random, sizeof random);
  std::string name(prefix);
  for (const unsigned char byte : random) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    name += digits;
  }
  return name;
}

std::string downloadNameFor(const std::string& programPath) {
  return uniqueName(programPath + ".download-");
}
