// Linux: quorv-chat sets SO_REUSEADDR (source_binding.h), so a second quorv-chat of the same
// user binds the port too and is refused at the connect (stillInUse), never at the bind; a port
// taken at the bind is another program's. The system refuses no port above 1023.
#include "failure_messages.h"

std::string takenPortHint() { return {}; }

std::string refusedPortHint() { return {}; }

std::string stillInUseText() {
  return "already has a connection to this server, open or just closed (another quorv-chat of "
         "yours?)";
}
