// The server suite's options, for the end-to-end main (tests/support/e2e_main.h).
#include "e2e_main.h"
#include "server_under_test.h"

std::string setUpE2eSuite(const E2eArguments& arguments) {
  ServerTarget target;
  if (const char* path = arguments.value("server")) target = {path, false};
  if (const char* path = arguments.value("server-exe")) target = {path, true};
  if (target.path.empty()) return "give --server=PATH (native) or --server-exe=PATH (Wine)";
  setServerTarget(target);
  return {};
}
