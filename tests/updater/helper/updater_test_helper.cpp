// The program the updater tests install and start, in two roles:
//   updater_test_helper            (as the updater starts it) writes its argv[0] to started.txt
//                                  in its current directory, which it inherits from the updater,
//                                  and "started as " and its argv[0] to its standard error;
//   updater_test_helper hold PATH  opens PATH so that it cannot be deleted (on Windows), prints
//                                  "held", and keeps it open until its standard input ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "console.h"
#include "hold.h"

namespace {

constexpr auto kLongestHold = std::chrono::seconds(120);

int writeMarker(const char* argv0) {
  std::FILE* marker = std::fopen("started.txt", "wb");
  if (marker == nullptr) return 1;
  const std::string text = std::string(argv0) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), marker) == text.size();
  if (std::fclose(marker) != 0 || !written) return 1;
  printLine("started as " + std::string(argv0), ConsoleStream::err);
  return 0;
}

int hold(const std::string& path) {
  const Status held = holdOpen(path);
  if (!held.ok()) {
    printLine("cannot hold " + path + ": " + held.error);
    return 1;
  }
  // A test that dies without closing our input must not leave the file held for ever.
  std::thread([] {
    std::this_thread::sleep_for(kLongestHold);
    std::_Exit(2);
  }).detach();
  printLine("held");
  char buffer[64];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return writeMarker(argv[0]);
  if (argc == 3 && std::string(argv[1]) == "hold") return hold(argv[2]);
  printLine("usage: updater_test_helper [hold PATH]");
  return 1;
}
