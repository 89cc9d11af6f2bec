#include "chat_connection.h"

#include <cstring>

#include "socket_address.h"

Status ChatConnection::connect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout, uint16_t sourcePort) {
  close();
  source_ = SourceReport{sourcePort, SourceProblem::none, {}};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<ResolvedAddress> addresses;
  if (Status s = resolveHost(host, port, addresses); !s.ok()) {
    return Status::failure(s.kind, "cannot look the name up: " + s.error);
  }
  Status last = Status::failure("no address for " + host);
  for (const ResolvedAddress& address : addresses) {
    const Status s = connectFrom(address, deadline, sourcePort);
    if (s.ok()) {
      address_ = address.numeric;
      return s;
    }
    // The caller names the host: an address is named only when it is not what was given.
    last = Status::failure(s.kind,
                           address.numeric == host ? s.error : address.numeric + ": " + s.error);
    if (s.is(FailureKind::timedOut)) break;
  }
  return last;
}

Status ChatConnection::connectFrom(const ResolvedAddress& address, Deadline deadline,
                                   uint16_t sourcePort) {
  source_ = SourceReport{sourcePort, SourceProblem::none, {}};
  SourceProblem problem = SourceProblem::none;
  if (sourcePort != 0) {
    const Status s = connectTo(address, deadline, sourcePort, problem);
    // A failure of the server's (refused, unreachable, timed out) would meet any source.
    if (s.ok() || problem == SourceProblem::none) return s;
    source_.problem = problem;
    source_.error = s.error;
  }
  return connectTo(address, deadline, 0, problem);
}

void appendResolved(std::vector<ResolvedAddress>& out, const sockaddr* address, size_t length) {
  const IpAddress ip = ipFromSockaddr(address);
  ResolvedAddress a;
  if (ip.length == 0 || length > a.bytes.size()) return;
  a.numeric = formatIp(ip);
  a.family = address->sa_family;
  std::memcpy(a.bytes.data(), address, length);
  a.length = length;
  out.push_back(std::move(a));
}
