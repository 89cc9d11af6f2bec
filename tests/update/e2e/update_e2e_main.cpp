// The update end-to-end suite's entry: a private network first (each test runs as a process of
// its own, so each gets its own), then GoogleTest. Listing the tests needs neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hermetic.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  if (!listing) {
    if (Status s = enterPrivateNetwork(); !s.ok()) {
      std::fprintf(stderr, "update_e2e_tests: cannot make a private network: %s\n",
                   s.error.c_str());
      return 2;
    }
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
