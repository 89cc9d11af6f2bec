#include "state_file.h"

#include <sodium.h>

#include <cstdio>

std::string newFileNameFor(const std::string& path) {
  unsigned char random[6];
  randombytes_buf(random, sizeof random);
  std::string name = path + ".new-";
  for (const unsigned char byte : random) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    name += digits;
  }
  return name;
}
