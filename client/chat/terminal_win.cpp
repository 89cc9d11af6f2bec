// Stand-in until the Windows console layer lands: no interactive terminal, so the program
// takes plain mode.
#include "terminal.h"

bool Terminal::isInteractive() { return false; }
Status Terminal::enter() { return Status::failure("no interactive console in this build"); }
void Terminal::restore() {}
int Terminal::columns() const { return 80; }
void Terminal::write(std::string_view) {}
WaitResult Terminal::wait(Waitable, std::chrono::milliseconds, std::vector<Key>&) {
  WaitResult result;
  result.closed = true;
  return result;
}
