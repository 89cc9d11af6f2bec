// Windows: no SO_REUSEADDR (source_binding.h), so a second quorv-chat's bind fails like any
// other program's (taken); the connect fails (stillInUse) only while the port's last connection
// to this server lingers in TIME_WAIT; and the system refuses ports of its excluded ranges, or
// one that a program holds with SO_EXCLUSIVEADDRUSE.
#include "failure_messages.h"

std::string takenPortHint() { return " (another quorv-chat?)"; }

std::string refusedPortHint() {
  return " (Windows keeps some ports for itself, and a program may hold one alone)";
}

std::string stillInUseText() {
  return "was connected to this server a moment ago, and Windows holds it a few minutes more "
         "(TIME_WAIT)";
}
