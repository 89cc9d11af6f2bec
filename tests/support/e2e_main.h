// The one main() of the end-to-end suites (e2e_main.cpp, library quorv_e2e_main). It reads the
// suite's own options, puts the whole test process into a private network (hermetic.h), then
// runs GoogleTest. Listing the tests (gtest_discover_tests does it at build time) needs neither
// root nor the programs under test, so then it only lists; a run without them must fail, not
// pass empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The command line's words.
class E2eArguments {
 public:
  E2eArguments(int argc, char** argv) : words_(argv + 1, argv + argc) {}

  // The value of the last `--<name>=VALUE` word, or nullptr when there is none.
  const char* value(std::string_view name) const;

 private:
  std::vector<std::string> words_;
};

// Each suite defines this: takes its options from `arguments` and records what its tests drive.
// Returns an empty text when the suite can run, or else what the user must give ("give
// --server=PATH ..."), which main prints before it fails. Not called when only listing.
std::string setUpE2eSuite(const E2eArguments& arguments);
