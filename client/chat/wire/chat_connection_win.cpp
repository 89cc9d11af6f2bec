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
#include <cstring>

#include "chat_connection.h"
#include "socket_error.h"
#include "socket_wait.h"
#include "wide_text_win.h"

struct ChatConnection::Socket {
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
  ~Socket() {
    if (socket != INVALID_SOCKET) closesocket(socket);
    if (event != WSA_INVALID_EVENT) WSACloseEvent(event);
  }
};

namespace {

std::string numericHost(const sockaddr* address, size_t length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

}  // namespace

Status resolveHost(const std::string& host, uint16_t port, std::vector<ResolvedAddress>& out) {
  out.clear();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  // The wide form, so that a name outside the ANSI code page is looked up as typed.
  const int rc = GetAddrInfoW(utf16FromUtf8(host).c_str(),
                              utf16FromUtf8(std::to_string(port)).c_str(), &hints, &found);
  if (rc != 0) return Status::failure(socketErrorText(rc));
  for (const ADDRINFOW* ai = found; ai != nullptr; ai = ai->ai_next) {
    ResolvedAddress a;
    if (ai->ai_addrlen > a.bytes.size()) continue;
    a.numeric = numericHost(ai->ai_addr, ai->ai_addrlen);
    a.family = ai->ai_family;
    std::memcpy(a.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out.push_back(std::move(a));
  }
  FreeAddrInfoW(found);
  return Status::success();
}

ChatConnection::ChatConnection() = default;
ChatConnection::ChatConnection(ChatConnection&& other) noexcept = default;
ChatConnection& ChatConnection::operator=(ChatConnection&& other) noexcept = default;
ChatConnection::~ChatConnection() = default;

Status ChatConnection::connectTo(const ResolvedAddress& address,
                                 std::chrono::steady_clock::time_point deadline) {
  auto s = std::make_unique<Socket>();
  // Not inheritable, so that programs we might start never hold our socket.
  s->socket = WSASocketW(address.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                         WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s->socket == INVALID_SOCKET) return socketFailure("socket", WSAGetLastError());
  s->event = WSACreateEvent();
  if (s->event == WSA_INVALID_EVENT) return socketFailure("WSACreateEvent", WSAGetLastError());
  if (WSAEventSelect(s->socket, s->event, FD_CONNECT) != 0) {
    return socketFailure("WSAEventSelect", WSAGetLastError());
  }
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  if (::connect(s->socket, sa, static_cast<int>(address.length)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return Status::failure(socketErrorText(WSAGetLastError()));
  }
  const auto wait = static_cast<DWORD>(untilDeadline(deadline).count());
  if (WaitForSingleObject(s->event, wait) != WAIT_OBJECT_0) {
    return Status::failure(FailureKind::timedOut, "timed out");
  }
  // A failed connect is no failed call here: its error comes with the FD_CONNECT record
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsaenumnetworkevents).
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(s->socket, s->event, &events) != 0) {
    return socketFailure("WSAEnumNetworkEvents", WSAGetLastError());
  }
  if ((events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] != 0) {
    return Status::failure(socketErrorText(events.iErrorCode[FD_CONNECT_BIT]));
  }
  // Selecting again replaces FD_CONNECT; FD_WRITE is recorded at once for the connected socket.
  if (WSAEventSelect(s->socket, s->event, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    return socketFailure("WSAEventSelect", WSAGetLastError());
  }
  socket_ = std::move(s);
  return Status::success();
}

bool ChatConnection::isOpen() const { return socket_ != nullptr; }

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
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(socketErrorText(code))};
}

IoResult ChatConnection::send(std::string_view data) {
  if (!socket_) return {IoOutcome::failed, 0, Status::failure("not connected")};
  const int n = ::send(socket_->socket, data.data(),
                       static_cast<int>(std::min<size_t>(data.size(), INT_MAX)), 0);
  if (n >= 0) {
    if (n == 0 && !data.empty()) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::done, static_cast<size_t>(n), {}};
  }
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(socketErrorText(code))};
}

bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return socket_ &&
         waitSocket(static_cast<intptr_t>(socket_->socket), SocketEvent::writable, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return socket_ &&
         waitSocket(static_cast<intptr_t>(socket_->socket), SocketEvent::readable, timeout);
}

Status ChatConnection::shutdownSend() {
  if (!socket_) return Status::failure("not connected");
  if (shutdown(socket_->socket, SD_SEND) != 0) return socketFailure("shutdown", WSAGetLastError());
  return Status::success();
}

void ChatConnection::close() { socket_.reset(); }
