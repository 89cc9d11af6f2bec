#include "network_startup.h"

Status startNetworking() {
  // Nothing to do: every send carries MSG_NOSIGNAL, so a server that went away fails the send.
  // SIGPIPE keeps its default for standard output, so that `quorv-chat --plain | head` ends
  // like any other program when its reader goes away.
  return Status::success();
}
