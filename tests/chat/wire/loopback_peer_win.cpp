#include <winsock2.h>

#include <ws2tcpip.h>

#include "loopback_peer.h"
#include "system_error.h"

namespace {

Status failure(const char* what) {
  return Status::failure(std::string(what) + ": " +
                         systemErrorText(static_cast<unsigned long>(WSAGetLastError())));
}

bool readable(SOCKET s, std::chrono::milliseconds timeout) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval tv{static_cast<long>(timeout.count() / 1000),
             static_cast<long>(timeout.count() % 1000 * 1000)};
  return select(0, &set, nullptr, nullptr, &tv) > 0;
}

SOCKET asSocket(intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

LoopbackPeer::~LoopbackPeer() {
  closeConnection();
  if (listener_ != -1) closesocket(asSocket(listener_));
}

Status LoopbackPeer::listen() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return failure("socket");
  listener_ = static_cast<intptr_t>(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failure("bind");
  if (::listen(s, 4) != 0) return failure("listen");
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return failure("getsockname");
  }
  port_ = ntohs(address.sin_port);
  return Status::success();
}

Status LoopbackPeer::accept(std::chrono::milliseconds timeout) {
  if (!readable(asSocket(listener_), timeout)) return Status::failure("no connection");
  const SOCKET s = ::accept(asSocket(listener_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return failure("accept");
  connection_ = static_cast<intptr_t>(s);
  return Status::success();
}

Status LoopbackPeer::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(asSocket(connection_), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n == SOCKET_ERROR) return failure("send");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::success();
}

Status LoopbackPeer::receive(std::string& bytes, size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readable(asSocket(connection_), left)) {
      return Status::failure(FailureKind::timedOut, "timed out with \"" + bytes + "\"");
    }
    char buffer[4096];
    const int n = recv(asSocket(connection_), buffer, sizeof buffer, 0);
    if (n == 0) return Status::failure(FailureKind::endOfStream, "EOF");
    if (n == SOCKET_ERROR) return failure("recv");
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return Status::success();
}

void LoopbackPeer::closeConnection() {
  if (connection_ != -1) closesocket(asSocket(connection_));
  connection_ = -1;
}

bool signalled(Waitable waitable, std::chrono::milliseconds timeout) {
  return WaitForSingleObject(reinterpret_cast<HANDLE>(waitable.handle),
                             static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

int connectionRefusedError() { return WSAECONNREFUSED; }
