#include "e2e_main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "hermetic.h"

const char* E2eArguments::value(std::string_view name) const {
  const char* found = nullptr;
  for (const std::string& word : words_) {
    const std::string_view w = word;
    if (w.size() > name.size() + 2 && w.starts_with("--") && w.substr(2).starts_with(name) &&
        w[name.size() + 2] == '=') {
      found = word.c_str() + name.size() + 3;
    }
  }
  return found;
}

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  if (!listing) {
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    if (const std::string usage = setUpE2eSuite(E2eArguments(argc, argv)); !usage.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), usage.c_str());
      return 2;
    }
    if (Status s = enterPrivateNetwork(); !s.ok()) {
      std::fprintf(stderr, "%s: cannot make a private network: %s\n", program.c_str(),
                   s.error.c_str());
      return 2;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
