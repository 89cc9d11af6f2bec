// The end-to-end suite's entry: a private network first, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hermetic.h"
#include "server_under_test.h"

namespace {

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool listing = false;
  ServerTarget target;
  for (int i = 1; i < argc; ++i) {
    if (startsWith(argv[i], "--gtest_list_tests")) listing = true;
    if (startsWith(argv[i], "--server=")) target = {argv[i] + std::strlen("--server="), false};
    if (startsWith(argv[i], "--server-exe=")) {
      target = {argv[i] + std::strlen("--server-exe="), true};
    }
  }

  // Listing the tests (gtest_discover_tests does it at build time) needs neither root nor a
  // server; running them needs both, and a run without them must fail, not pass empty.
  if (!listing) {
    if (target.path.empty()) {
      std::fprintf(stderr, "e2e_tests: give --server=PATH (native) or --server-exe=PATH (Wine)\n");
      return 2;
    }
    if (Status s = enterPrivateNetwork(); !s.ok()) {
      std::fprintf(stderr, "e2e_tests: cannot make a private network: %s\n", s.error.c_str());
      return 2;
    }
    setServerTarget(target);
  }

  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
