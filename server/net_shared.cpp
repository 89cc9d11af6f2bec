#include "net_shared.h"

#include <utility>

#include "system_error.h"

Status openListener(uint16_t port, SocketHandle& listener) {
  SocketHandle s = kInvalidSocket;
  if (Status status = openBound(SOCK_STREAM, port, s); !status.ok()) return status;
  if (::listen(s, SOMAXCONN) != 0) {
    const Status status = lastSocketFailure("listen");
    closeSocket(s);
    return status;
  }
  listener = s;
  return Status::success();
}

AcceptResult acceptedConnection(SocketHandle socket, const sockaddr_storage& peer,
                                std::string (*zoneText)(uint32_t scope)) {
  AcceptResult result;
  Endpoint from;
  endpointFromSockaddr(peer, from);
  result.socket = socket;
  result.remoteAddr = formatAddress(from.ip, from.port, zoneText(from.scope));
  return result;
}

AcceptResult failedAccept(unsigned long code, bool exhausted) {
  AcceptResult result;
  result.status = systemFailure("accept", code,
                                exhausted ? FailureKind::resourcesExhausted : FailureKind::other);
  return result;
}

DatagramResult receivedDatagram(const sockaddr_storage& sender, size_t bytes) {
  DatagramResult result;
  Endpoint from;
  if (!endpointFromSockaddr(sender, from)) {
    return failedDatagram("datagram without a sender address", true);
  }
  result.bytes = bytes;
  result.from = from.ip;
  result.fromPort = from.port;
  return result;
}

DatagramResult failedDatagram(std::string error, bool aboutOneDatagram) {
  DatagramResult result;
  result.status = Status::failure(std::move(error));
  result.aboutOneDatagram = aboutOneDatagram;
  return result;
}

Status datagramDestination(int localFamily, const IpAddress& to, uint16_t port,
                           sockaddr_storage& sa, int& length) {
  length = sockaddrFor(localFamily, to, port, sa);
  if (length == 0) return Status::failure("an IPv6 destination on an IPv4-only socket");
  return Status::success();
}
