// The chat client's sockets on Windows: Winsock with one event per socket (WSAEventSelect) for
// the console's wait, GetAddrInfoW for names, GetAdaptersAddresses for the broadcast addresses.
//
// WSAEventSelect makes a socket non-blocking by itself and records network events until
// WSAEnumNetworkEvents hands them out and resets the event; FD_READ is recorded again by the
// next recv() while data remains
// (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsaeventselect).
// So receive() takes the record first and then reads: nothing that arrives after it is missed.
// The waits of plain mode's two threads (waitReadable, sendWait) use select(), which leaves the
// event and its record alone, so the two never take each other's news.
#include <winsock2.h>
// iphlpapi.h needs winsock2.h's types first.
#include <iphlpapi.h>
#include <mswsock.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "chat_net.h"
#include "system_error.h"

namespace {

constexpr uintptr_t kNoSocket = ~uintptr_t{0};

// The system's text without its closing period: the client puts it inside sentences of its own
// ("...: Connection refused; check that ..."), as it does with the POSIX texts.
std::string errorText(int code) {
  std::string text = systemErrorText(static_cast<unsigned long>(code));
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

Status lastError(const std::string& what) {
  return Status::failure(what + ": " + errorText(WSAGetLastError()));
}

std::wstring utf16FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring out(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
  return out;
}

long long millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max<long long>(0, left.count());
}

// Not inheritable, so that programs we might start never hold our sockets.
SOCKET newSocket(int family, int type, int protocol) {
  return WSASocketW(family, type, protocol, nullptr, 0,
                    WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// select() on one socket: readable (or ended or failed) when `write` is false, able to take
// more (or failed) when it is true. A failed select counts as ready, so that the caller's next
// call meets the failure.
bool waitFor(SOCKET s, bool write, std::chrono::milliseconds timeout) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const long long ms = std::max<long long>(0, timeout.count());
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  // Winsock ignores the first argument, and its fd_set is a list of sockets, not a bit set
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-select).
  const int n =
      select(0, write ? nullptr : &ready, write ? &ready : nullptr, write ? &failed : nullptr, &tv);
  return n != 0;
}

std::string numericHost(const sockaddr* address, size_t length) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

// One connect to `ai`, waited for until `deadline`; on success `out` and `event` hold the
// connected socket and its event, selected for reading, writing and the end.
Status connectOne(const ADDRINFOW& ai, std::chrono::steady_clock::time_point deadline, SOCKET& out,
                  HANDLE& event) {
  const SOCKET s = newSocket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
  if (s == INVALID_SOCKET) return lastError("socket");
  const HANDLE e = WSACreateEvent();
  if (e == WSA_INVALID_EVENT) {
    const Status status = lastError("WSACreateEvent");
    closesocket(s);
    return status;
  }
  const auto fail = [&](Status status) {
    closesocket(s);
    WSACloseEvent(e);
    return status;
  };
  if (WSAEventSelect(s, e, FD_CONNECT) != 0) return fail(lastError("WSAEventSelect"));
  if (connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    return fail(Status::failure(errorText(WSAGetLastError())));
  }
  if (WaitForSingleObject(e, static_cast<DWORD>(millisecondsLeft(deadline))) != WAIT_OBJECT_0) {
    return fail(Status::failure(FailureKind::timedOut, "timed out"));
  }
  // A failed connect is no failed call here: its error comes with the FD_CONNECT record
  // (https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsaenumnetworkevents).
  WSANETWORKEVENTS events{};
  if (WSAEnumNetworkEvents(s, e, &events) != 0) return fail(lastError("WSAEnumNetworkEvents"));
  if ((events.lNetworkEvents & FD_CONNECT) != 0 && events.iErrorCode[FD_CONNECT_BIT] != 0) {
    return fail(Status::failure(errorText(events.iErrorCode[FD_CONNECT_BIT])));
  }
  // Selecting again replaces FD_CONNECT; FD_WRITE is recorded at once for the connected socket.
  if (WSAEventSelect(s, e, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
    return fail(lastError("WSAEventSelect"));
  }
  out = s;
  event = e;
  return Status::success();
}

}  // namespace

Status chatNetStartup() {
  WSADATA data;
  if (const int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    return Status::failure("WSAStartup: " + errorText(rc));
  }
  return Status::success();
}

// --- ChatConnection --------------------------------------------------------------------------

ChatConnection::ChatConnection(ChatConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, kNoSocket)),
      event_(std::exchange(other.event_, nullptr)),
      address_(std::move(other.address_)) {}

ChatConnection& ChatConnection::operator=(ChatConnection&& other) noexcept {
  if (this != &other) {
    close();
    socket_ = std::exchange(other.socket_, kNoSocket);
    event_ = std::exchange(other.event_, nullptr);
    address_ = std::move(other.address_);
  }
  return *this;
}

ChatConnection::~ChatConnection() { close(); }

Status ChatConnection::connect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout) {
  close();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* found = nullptr;
  const std::string service = std::to_string(port);
  // The wide form, so that a name outside the ANSI code page is looked up as typed.
  const int rc =
      GetAddrInfoW(utf16FromUtf8(host).c_str(), utf16FromUtf8(service).c_str(), &hints, &found);
  if (rc != 0) return Status::failure("cannot look up " + host + ": " + errorText(rc));
  Status last = Status::failure("no address for " + host);
  for (const ADDRINFOW* ai = found; ai != nullptr; ai = ai->ai_next) {
    const std::string numeric = numericHost(ai->ai_addr, ai->ai_addrlen);
    SOCKET s = INVALID_SOCKET;
    HANDLE event = nullptr;
    Status status = connectOne(*ai, deadline, s, event);
    if (status.ok()) {
      socket_ = s;
      event_ = event;
      address_ = numeric;
      FreeAddrInfoW(found);
      return Status::success();
    }
    last = Status::failure(status.kind, numeric + " port " + service + ": " + status.error);
    if (status.is(FailureKind::timedOut)) break;
  }
  FreeAddrInfoW(found);
  return last;
}

bool ChatConnection::isOpen() const { return socket_ != kNoSocket; }

Waitable ChatConnection::waitable() const { return event_; }

IoResult ChatConnection::receive(char* buffer, size_t capacity) {
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(socket_, event_, &events);
  const int n = recv(socket_, buffer, static_cast<int>(std::min<size_t>(capacity, INT_MAX)), 0);
  if (n > 0) return {IoOutcome::done, static_cast<size_t>(n), {}};
  if (n == 0) return {IoOutcome::ended, 0, {}};
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(errorText(code))};
}

IoResult ChatConnection::send(std::string_view data) {
  const int n =
      ::send(socket_, data.data(), static_cast<int>(std::min<size_t>(data.size(), INT_MAX)), 0);
  if (n >= 0) {
    if (n == 0 && !data.empty()) return {IoOutcome::wouldBlock, 0, {}};
    return {IoOutcome::done, static_cast<size_t>(n), {}};
  }
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {IoOutcome::wouldBlock, 0, {}};
  return {IoOutcome::failed, 0, Status::failure(errorText(code))};
}

bool ChatConnection::sendWait(std::chrono::milliseconds timeout) {
  return waitFor(socket_, true, timeout);
}

bool ChatConnection::waitReadable(std::chrono::milliseconds timeout) {
  return waitFor(socket_, false, timeout);
}

Status ChatConnection::shutdownSend() {
  if (shutdown(socket_, SD_SEND) != 0) return lastError("shutdown");
  return Status::success();
}

void ChatConnection::close() {
  if (socket_ != kNoSocket) closesocket(socket_);
  if (event_ != nullptr) WSACloseEvent(event_);
  socket_ = kNoSocket;
  event_ = nullptr;
}

// --- DiscoverySocket -------------------------------------------------------------------------

DiscoverySocket::~DiscoverySocket() { close(); }

Status DiscoverySocket::open(uint16_t port, bool& portTaken) {
  close();
  portTaken = false;
  const SOCKET s = newSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return lastError("socket");
  const auto fail = [&](Status status) {
    closesocket(s);
    return status;
  };
  const BOOL on = TRUE;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return fail(lastError("SO_BROADCAST"));
  }
  // Without this, the ICMP "port unreachable" that a request to 127.0.0.1 earns when no server
  // runs here makes a later recvfrom() fail with WSAECONNRESET (SIO_UDP_CONNRESET in
  // https://learn.microsoft.com/en-us/windows/win32/winsock/winsock-ioctls).
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
           nullptr);
  // No SO_REUSEADDR: on Windows it would let us share, or take, a port that another program
  // holds, and the answers would go to one of us at random
  // (https://learn.microsoft.com/en-us/windows/win32/winsock/using-so-reuseaddr-and-so-exclusiveaddruse).
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int code = WSAGetLastError();
    // A port held with SO_EXCLUSIVEADDRUSE gives WSAEACCES (the page on SO_REUSEADDR above), as
    // does one the system keeps for itself: taken all the same.
    portTaken = code == WSAEADDRINUSE || code == WSAEACCES;
    return fail(
        Status::failure("binding UDP port " + std::to_string(port) + ": " + errorText(code)));
  }
  const HANDLE e = WSACreateEvent();
  if (e == WSA_INVALID_EVENT) return fail(lastError("WSACreateEvent"));
  if (WSAEventSelect(s, e, FD_READ) != 0) {
    const Status status = lastError("WSAEventSelect");
    WSACloseEvent(e);
    return fail(status);
  }
  socket_ = s;
  event_ = e;
  return Status::success();
}

bool DiscoverySocket::isOpen() const { return socket_ != kNoSocket; }

Waitable DiscoverySocket::waitable() const { return event_; }

Status DiscoverySocket::sendTo(const std::string& ipv4, uint16_t port, std::string_view payload) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) {
    return Status::failure("not an IPv4 address: " + ipv4);
  }
  if (sendto(socket_, payload.data(), static_cast<int>(payload.size()), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR) {
    return lastError("sending to " + ipv4);
  }
  return Status::success();
}

bool DiscoverySocket::receive(ReceivedDatagram& out) {
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(socket_, event_, &events);
  char buffer[1024];
  // Bounded: a flood of datagrams that are no answers must not keep us here.
  for (int attempt = 0; attempt < 64; ++attempt) {
    sockaddr_in from{};
    int length = sizeof from;
    const int n =
        recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= 0) {
      if (from.sin_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      out.payload.assign(buffer, static_cast<size_t>(n));
      out.from = text;
      return true;
    }
    const int code = WSAGetLastError();
    // An ICMP error for an earlier request, should SIO_UDP_CONNRESET be unknown, and a datagram
    // too long for any answer (Windows hands it over cut, with WSAEMSGSIZE:
    // https://learn.microsoft.com/en-us/windows/win32/api/winsock/nf-winsock-recvfrom) are no
    // answers; what follows them may be.
    if (code == WSAECONNRESET || code == WSAENETRESET || code == WSAEMSGSIZE) continue;
    return false;
  }
  // Tell the caller's wait to come back for the rest.
  SetEvent(event_);
  return false;
}

bool DiscoverySocket::waitReadable(std::chrono::milliseconds timeout) {
  return waitFor(socket_, false, timeout);
}

void DiscoverySocket::close() {
  if (socket_ != kNoSocket) closesocket(socket_);
  if (event_ != nullptr) WSACloseEvent(event_);
  socket_ = kNoSocket;
  event_ = nullptr;
}

// --- Interfaces ------------------------------------------------------------------------------

Status broadcastAddresses(std::vector<std::string>& out) {
  out.clear();
  // The list can grow between the size query and the fetch, so the size is asked again a few
  // times; the first guess fits most hosts without a second call.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  DWORD result = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result == ERROR_NO_DATA) return Status::success();
  if (result != NO_ERROR)
    return Status::failure("GetAdaptersAddresses: " + errorText(static_cast<int>(result)));
  for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
       adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (const auto* a = adapter->FirstUnicastAddress; a != nullptr; a = a->Next) {
      const sockaddr* sa = a->Address.lpSockaddr;
      if (sa == nullptr || sa->sa_family != AF_INET) continue;
      // Windows keeps no broadcast address: it is the unicast address with the host bits set.
      // A /31 or /32 network has none.
      const unsigned prefix = a->OnLinkPrefixLength;
      if (prefix >= 31) continue;
      const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
      const uint32_t hostBits = prefix == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> prefix);
      in_addr broadcast{};
      broadcast.s_addr = htonl(ip | hostBits);
      char text[INET_ADDRSTRLEN] = {};
      if (inet_ntop(AF_INET, &broadcast, text, sizeof text) == nullptr) continue;
      if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
  }
  return Status::success();
}
