// The chat connection on Windows: GetAddrInfoW, and a Winsock socket with one event
// (WSAEventSelect) for the console's wait.
//
// WSAEventSelect makes a socket non-blocking by itself and records network events until
// WSAEnumNetworkEvents hands them out and resets the event; FD_READ is recorded again by the
// next recv() while data remains
// (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsaeventselect).
// So receive() takes the record first and then reads: nothing that arrives after it is missed.
// The waits of plain mode's two threads (waitReadable, sendWait) use select(), which leaves the
// event and its record alone, so the two never take each other's news.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "chat_connection.h"
#include "socket.h"
#include "system_error.h"
#include "wide_text_win.h"

struct ChatConnection::Socket {
  SocketHandle socket = kInvalidSocket;
  WSAEVENT event = WSA_INVALID_EVENT;
  ~Socket() {
    if (socket != kInvalidSocket) closeSocket(socket);
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
  }
};

Status resolveHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out) {
  out.clear();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  // The wide form, so that a name outside the ANSI code page is looked up as typed.
  const int rc =
      GetAddrInfoW(wideFromUtf8(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
  if (rc != 0) return Status::failure(systemErrorText(static_cast<unsigned long>(rc)));
  for (const ADDRINFOW* ai = found; ai != nullptr; ai = ai->ai_next) {
    appendResolved(out, ai->ai_addr, ai->ai_addrlen);
  }
  FreeAddrInfoW(found);
  return Status::success();
}

void ChatConnection::SocketDeleter::operator()(Socket* socket) const { delete socket; }

Status ChatConnection::connectTo(const ResolvedAddress& address, Deadline deadline,
                                 uint16_t sourcePort, SourceProblem& problem) {
  problem = SourceProblem::none;
  std::unique_ptr<Socket, SocketDeleter> s(new Socket);
  s->socket = openSocket(address.family, SOCK_STREAM, IPPROTO_TCP);
  if (s->socket == kInvalidSocket) return lastSocketFailure("socket");
  if (sourcePort != 0) {
    std::string error;
    problem = bindSource(s->socket, address.family, {}, sourcePort, error);
    if (problem != SourceProblem::none) return Status::failure(error);
  }
  s->event = WSACreateEvent();
  if (s->event == WSA_INVALID_EVENT) return lastSocketFailure("WSACreateEvent");
  if (WSAEventSelect(s->socket, s->event, FD_CONNECT) != 0) {
    return lastSocketFailure("WSAEventSelect");
  }
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (::connect(s->socket, sa, static_cast<int>(address.length)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    const unsigned long code = lastSocketError();
    if (sourcePort != 0) problem = connectProblem(code);
    return Status::failure(systemErrorText(code));
  }
  if (WaitForSingleObject(s->event, static_cast<DWORD>(timeLeft(deadline).count())) !=
      WAIT_OBJECT_0) {
    return Status::failure(FailureKind::timedOut, "timed out");
  }
  // A failed connect is no failed call here: its error comes with the FD_CONNECT record
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsaenumnetworkevents).
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(s->socket, s->event, &events) != 0) {
    return lastSocketFailure("WSAEnumNetworkEvents");
  }
  if ((events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] != 0) {
    const auto code = static_cast<unsigned long>(events.iErrorCode[FD_CONNECT_BIT]);
    if (sourcePort != 0) problem = connectProblem(code);
    return Status::failure(systemErrorText(code));
  }
  // Selecting again replaces FD_CONNECT; FD_WRITE is recorded at once for the connected socket.
  if (WSAEventSelect(s->socket, s->event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    return lastSocketFailure("WSAEventSelect");
  }
  socket_ = std::move(s);
  return Status::success();
}

Waitable ChatConnection::waitable() const {
  return socket_ ? Waitable{reinterpret_cast<intptr_t>(socket_->event)} : kNoWaitable;
}

IoResult ChatConnection::receive(char* buffer, size_t capacity) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(socket_->socket, socket_->event, &events);
  const int n =
      recv(socket_->socket, buffer, static_cast<int>(std::min<size_t>(capacity, INT_MAX)), 0);
  if (n > 0) return {IoOutcome::done, static_cast<size_t>(n), {}};
  if (n == 0) return {IoOutcome::ended, 0, {}};
  const unsigned long code = lastSocketError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(systemErrorText(code))};
}

IoResult ChatConnection::send(std::string_view data) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  const int n = ::send(socket_->socket, data.data(),
                       static_cast<int>(std::min<size_t>(data.size(), INT_MAX)), 0);
  if (n >= 0) {
    if (n == 0 && !data.empty()) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::done, static_cast<size_t>(n), {}};
  }
  const unsigned long code = lastSocketError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(systemErrorText(code))};
}

bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->socket, SocketWait::writable, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ && waitForSocket(socket_->socket, SocketWait::readable, timeout);
}

void ChatConnection::closeWithReset() {
  if (!socket_) return;
  ::closeWithReset(socket_->socket);
  socket_->socket = kInvalidSocket;
  socket_.reset();
}

Status ChatConnection::shutdownSend() {
  if (!socket_) return Status::failure("not connected");
  if (shutdown(socket_->socket, SD_SEND) != 0) return lastSocketFailure("shutdown");
  return Status::success();
}
