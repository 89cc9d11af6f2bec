#include "source_binding.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

bool sourcePortFree(uint16_t port) {
  bool anyFamily = false;
  for (const int family : {AF_INET, AF_INET6}) {
    const SocketHandle s = openSocket(family, SOCK_STREAM);
    if (s == kInvalidSocket) continue;  // no IPv6 on this host, say
    anyFamily = true;
    std::string error;
    const SourceProblem problem = bindSource(s, family, {}, port, error);
    closeSocket(s);
    if (problem != SourceProblem::none) return false;
  }
  return anyFamily;
}
