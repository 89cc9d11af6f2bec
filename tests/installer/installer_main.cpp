// The installer suite's entry: a private network first (each test case runs as a process of
// its own under ctest), then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "hermetic.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  // Listing (at build time) needs no root; running does, and must fail without it.
  if (!listing) {
    if (Status s = enterPrivateNetwork(); !s.ok()) {
      std::fprintf(stderr, "installer_tests: cannot make a private network: %s\n", s.error.c_str());
      return 2;
    }
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
