#include "port_holder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "endpoint.h"
#include "system_error.h"

PortHolder::PortHolder(int type, const std::string& host, uint16_t port) {
  Endpoint local;
  status_ = parseEndpoint(host, port, local);
  if (!status_.ok()) return;
  fd_ = socket(local.family(), type | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    status_ = lastSystemFailure("socket");
    return;
  }
  const int on = 1;
  const int off = 0;
  // Connections of an earlier test in the same process may linger in TIME_WAIT on the port;
  // Linux still refuses any second bind while this socket listens. Never for UDP, where the
  // option would let the server share the port.
  if (type == SOCK_STREAM) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (local.family() == AF_INET6 &&
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    status_ = lastSystemFailure("IPV6_V6ONLY off");
    return;
  }
  const std::string where = host + " port " + std::to_string(port);
  if (bind(fd_, local.get(), local.length) != 0) {
    status_ = lastSystemFailure("bind " + where);
  } else if (type == SOCK_STREAM && listen(fd_, 8) != 0) {
    status_ = lastSystemFailure("listen " + where);
  }
}

PortHolder::~PortHolder() {
  if (fd_ >= 0) close(fd_);
}
