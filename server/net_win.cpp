// Winsock's headers must come in this order.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <mstcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "net.h"
#include "net_shared.h"
#include "net_win_testing.h"
#include "socket_address.h"
#include "system_error.h"

namespace {

// Per-socket keep-alive options of Windows 10 1709 and later; older headers lack them.
constexpr int kTcpKeepIdle = 3;
constexpr int kTcpKeepCount = 16;
constexpr int kTcpKeepInterval = 17;

// Windows writes a zone as the interface index ("fe80::1%12").
std::string zoneText(uint32_t scope) { return scope == 0 ? std::string() : std::to_string(scope); }

}  // namespace

// A socket bound to `port` of every local address: IPv6 with IPv6-only off, so IPv4 peers come
// in as mapped addresses, or IPv4 alone when the host has no IPv6.
//
// Neither SO_REUSEADDR nor SO_EXCLUSIVEADDRUSE. On Windows SO_REUSEADDR lets another socket bind
// to a port that a live socket holds, taking its traffic, and SO_EXCLUSIVEADDRUSE refuses a
// restart while the old process's connections linger; without either, a second bind to a port
// in active use fails, which is all we need. See "Using SO_REUSEADDR and SO_EXCLUSIVEADDRUSE":
// https://learn.microsoft.com/en-us/windows/win32/WinSock/using-so-reuseaddr-and-so-exclusiveaddruse
Status openBound(int type, uint16_t port, SocketHandle& out) {
  const int protocol = type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
  // openSocket makes it overlapped, for writeAll's time limit and shutdownConnection's cancel.
  SOCKET s = openSocket(AF_INET6, type, protocol);
  const bool ipv6 = s != INVALID_SOCKET;
  if (!ipv6) {
    if (WSAGetLastError() != WSAEAFNOSUPPORT) return lastSocketFailure("socket");
    s = openSocket(AF_INET, type, protocol);
    if (s == INVALID_SOCKET) return lastSocketFailure("socket");
  }

  const DWORD off = 0;
  if (ipv6 && setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                         sizeof off) != 0) {
    const Status status = lastSocketFailure("setsockopt IPV6_V6ONLY");
    closesocket(s);
    return status;
  }
  sockaddr_storage sa;
  const int length = sockaddrFor(ipv6 ? AF_INET6 : AF_INET, {}, port, sa);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), length) != 0) {
    const int code = WSAGetLastError();
    closesocket(s);
    // WSAEACCES: a socket holds the port with SO_EXCLUSIVEADDRUSE, or the port lies in a range
    // that the system keeps for itself (netsh int ipv4 show excludedportrange): taken all the
    // same (the page on SO_REUSEADDR above).
    const bool taken = code == WSAEADDRINUSE || code == WSAEACCES;
    return systemFailure("bind", static_cast<unsigned long>(code),
                         taken ? FailureKind::portTaken : FailureKind::other);
  }
  out = s;
  return Status::success();
}

namespace {

// What a timed send hands the system: the OVERLAPPED that its outcome is written into and the
// event that it signals. A writing thread keeps one for its life, made at its first write (and
// again after a failure to make it), instead of one per send: sends are the relay's hot path,
// and making and closing an event cost two more system calls per recipient per line (two
// wineserver round trips under Wine, about a quarter of a send's time there). It lives on the
// heap, not on the stack, so that it can outlive a send that would not end (abandonSlot()).
struct OverlappedSend {
  WSAOVERLAPPED overlapped{};
  HANDLE event = nullptr;
};

// OverlappedSends given up on by every thread, for the reports: memory and handles that only the
// process's end gives back.
std::atomic<uint64_t> abandonedSlots{0};

// A writing thread's one OverlappedSend lives in a fiber-local storage slot, whose callback the
// system calls with the slot's value when the thread ends
// (https://learn.microsoft.com/en-us/windows/win32/api/fibersapi/nf-fibersapi-flsalloc).
//
// Not in a thread_local object with a destructor: MinGW-w64's GCC emulates thread_local, and at a
// thread's end it frees the thread's emulated storage before it runs the destructors of the
// thread_local objects in it, so each such destructor runs on freed memory (GCC bug 80816,
// https://github.com/msys2/MINGW-packages/issues/2519 and /7096). The server's did: it read the
// heap's own pointers there in place of its slot, so it closed whatever handle they seemed to
// hold and freed a block it never had, and the heap then handed out memory still in use (a
// connection's socket handle overwritten: WSAENOTSOCK, a client never named). The callback is
// given the slot itself and touches nothing of the thread's.
void WINAPI releaseSlot(void* value) {
  auto* slot = static_cast<OverlappedSend*>(value);
  CloseHandle(slot->event);
  delete slot;
}

struct SlotIndex {
  DWORD index = FLS_OUT_OF_INDEXES;
  DWORD error = 0;  // FlsAlloc's, when it failed
};

const SlotIndex& slotIndex() {
  static const SlotIndex allocated = [] {
    SlotIndex result;
    result.index = FlsAlloc(releaseSlot);
    if (result.index == FLS_OUT_OF_INDEXES) result.error = GetLastError();
    return result;
  }();
  return allocated;
}

// The calling thread's OverlappedSend, made at its first write (and again after a failure to make
// it, or after abandonSlot); nullptr, with the thread's last error set, when none can be made.
OverlappedSend* threadSlot() {
  const SlotIndex& fls = slotIndex();
  if (fls.index == FLS_OUT_OF_INDEXES) {
    SetLastError(fls.error);
    return nullptr;
  }
  if (auto* slot = static_cast<OverlappedSend*>(FlsGetValue(fls.index))) return slot;
  auto* slot = new (std::nothrow) OverlappedSend;
  if (slot == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  slot->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (slot->event == nullptr || !FlsSetValue(fls.index, slot)) {
    const DWORD error = GetLastError();
    if (slot->event != nullptr) CloseHandle(slot->event);
    delete slot;
    SetLastError(error);
    return nullptr;
  }
  return slot;
}

// For a send that has not ended even after its cancel: the system may still write its outcome
// into the OVERLAPPED and signal the event whenever it ends, so neither is ever freed or used
// again (a few dozen bytes and a handle, for a send that Windows could not end in a second). The
// thread's next write makes a new slot. Such a send may also still read the caller's bytes after
// the write has returned: it only reads them, and only on a connection that is shut down and
// being dropped. Returns how many slots the process has abandoned so far.
uint64_t abandonSlot() {
  FlsSetValue(slotIndex().index, nullptr);
  return abandonedSlots.fetch_add(1) + 1;
}

// How long a cancelled send may take to end. Cancelling is asynchronous
// (https://learn.microsoft.com/en-us/windows/win32/fileio/cancelioex-func): "the cancel
// operation may or may not have completed" when CancelIoEx returns.
constexpr DWORD kCancelWaitMs = 1000;

std::atomic<CancelSendCall> cancelSendStandIn{nullptr};

// Asks the system to cancel the send of `overlapped` on `socket`, or with nullptr all of the
// socket's I/O (the tests' stand-in, if any).
bool cancelSend(SocketHandle socket, WSAOVERLAPPED* overlapped) {
  const CancelSendCall standIn = cancelSendStandIn.load();
  const auto handle = reinterpret_cast<HANDLE>(socket);
  return (standIn != nullptr ? standIn(handle, overlapped) : CancelIoEx(handle, overlapped)) != 0;
}

}  // namespace

Status netStartup() { return startNetworking(); }

AcceptResult acceptConnection(SocketHandle listener) {
  sockaddr_storage sa{};
  int length = sizeof sa;
  const SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&sa), &length);
  if (s == INVALID_SOCKET) {
    const int code = WSAGetLastError();
    return failedAccept(static_cast<unsigned long>(code), code == WSAEMFILE || code == WSAENOBUFS);
  }
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return acceptedConnection(s, sa, zoneText);
}

void configureConnection(SocketHandle socket, std::chrono::seconds keepAliveIdle,
                         std::chrono::seconds keepAliveInterval, int keepAliveProbes) {
  const DWORD on = 1;
  const DWORD idle = static_cast<DWORD>(keepAliveIdle.count());
  const DWORD interval = static_cast<DWORD>(keepAliveInterval.count());
  const DWORD probes = static_cast<DWORD>(keepAliveProbes);
  const auto* onBytes = reinterpret_cast<const char*>(&on);
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, onBytes, sizeof on);
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, onBytes, sizeof on);
  const bool perSocketOptions =
      setsockopt(socket, IPPROTO_TCP, kTcpKeepIdle, reinterpret_cast<const char*>(&idle),
                 sizeof idle) == 0 &&
      setsockopt(socket, IPPROTO_TCP, kTcpKeepInterval, reinterpret_cast<const char*>(&interval),
                 sizeof interval) == 0;
  if (!perSocketOptions) {
    // Older systems take idle time and interval (in ms) only through this ioctl.
    tcp_keepalive values{1, idle * 1000, interval * 1000};
    DWORD returned = 0;
    WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
  }
  setsockopt(socket, IPPROTO_TCP, kTcpKeepCount, reinterpret_cast<const char*>(&probes),
             sizeof probes);
}

ReadResult readSome(SocketHandle socket, char* buffer, size_t capacity) {
  const int n = recv(socket, buffer, static_cast<int>(capacity), 0);
  if (n > 0) return {static_cast<size_t>(n), Status::success()};
  if (n == 0) return {0, Status::failure(FailureKind::endOfStream, "EOF")};
  return {0, lastSocketFailure({})};
}

Status writeAll(SocketHandle socket, std::string_view data, Deadline deadline) {
  // The socket stays blocking for its reader thread, so the time limit comes from an overlapped
  // send: it completes at once when the socket takes the data, else it is waited for until the
  // deadline and then cancelled. An overlapped socket's WSASend is overlapped whatever the
  // blocking mode ("Overlapped socket I/O" in
  // https://learn.microsoft.com/en-us/windows/win32/api/winsock2/nf-winsock2-wsasend), and
  // CancelIoEx with the OVERLAPPED cancels that send alone, leaving the reader's receive be
  // (https://learn.microsoft.com/en-us/windows/win32/fileio/cancelioex-func).
  //
  // Not SO_SNDTIMEO on a blocking send, for two reasons. Its 0 means no limit, so once the
  // fan-out's time is up no value of it tries a send without waiting. And Windows does not keep
  // short send timeouts: .NET documents 1 to 499 ms as raised to 500 ms
  // (https://learn.microsoft.com/en-us/dotnet/api/system.net.sockets.socket.sendtimeout), and
  // socket timeouts were measured at the value plus about 500 ms
  // (https://github.com/D-Programming-Language/phobos/pull/99): half a second more for each
  // stuck client.
  OverlappedSend* const slot = threadSlot();
  if (slot == nullptr) {
    return systemFailure("no event for the write", GetLastError(), FailureKind::resourcesExhausted);
  }
  Status status;
  while (!data.empty()) {
    WSAOVERLAPPED& overlapped = slot->overlapped;
    overlapped = WSAOVERLAPPED{};
    overlapped.hEvent = slot->event;
    ResetEvent(slot->event);
    WSABUF buffer{static_cast<ULONG>(data.size() > 0x40000000 ? 0x40000000 : data.size()),
                  const_cast<char*>(data.data())};
    if (WSASend(socket, &buffer, 1, nullptr, 0, &overlapped, nullptr) != 0) {
      const int code = WSAGetLastError();
      if (code != WSA_IO_PENDING) {
        status = systemFailure({}, static_cast<unsigned long>(code));
        break;
      }
      const auto waitFor = [&](DWORD ms) {
        return WaitForSingleObject(slot->event, ms) == WAIT_OBJECT_0;
      };
      if (!waitFor(static_cast<DWORD>(timeLeft(deadline).count()))) {
        // ERROR_NOT_FOUND: the send ended meanwhile, and its result is taken below like any
        // other. Any other failure leaves nothing to wait for.
        const bool cancelling =
            cancelSend(socket, &overlapped) || GetLastError() == ERROR_NOT_FOUND;
        if (!cancelling || !waitFor(kCancelWaitMs)) {
          // The send would not end. Only the connection's owner may release the socket, and
          // closesocket here could free a handle that its reader still uses, or that a new
          // connection gets before the owner closes it once more; so "closing" is ending the
          // connection and all its I/O from any thread, as shutdownConnection does (here through
          // the tests' seam), which leaves the handle to its owner. The caller drops the
          // connection as after any failed write.
          shutdown(socket, SD_BOTH);
          cancelSend(socket, nullptr);
          if (waitFor(0)) return Status::failure(FailureKind::timedOut, "write timed out");
          // Said in the failure, which the relay prints once `mu` is released: a host whose
          // sends will not end loses a handle each time, and its owner should hear of it.
          const uint64_t abandoned = abandonSlot();
          return Status::failure(FailureKind::timedOut,
                                 "write timed out; the send did not end after its cancel, so "
                                 "its event and OVERLAPPED stay allocated (" +
                                     std::to_string(abandoned) + " so far)");
        }
      }
    }
    // The send has ended, finished or cancelled.
    DWORD sent = 0;
    DWORD flags = 0;
    if (!WSAGetOverlappedResult(socket, &overlapped, &sent, FALSE, &flags)) {
      const int code = WSAGetLastError();
      status = code == WSA_OPERATION_ABORTED
                   ? Status::failure(FailureKind::timedOut, "write timed out")
                   : systemFailure({}, static_cast<unsigned long>(code));
      break;
    }
    data.remove_prefix(sent);
  }
  return status;
}

void setCancelSendForTesting(CancelSendCall standIn) { cancelSendStandIn.store(standIn); }

uint64_t abandonedSendsForTesting() { return abandonedSlots.load(); }

HANDLE sendEventForTesting() {
  OverlappedSend* const slot = threadSlot();
  return slot == nullptr ? nullptr : slot->event;
}

void shutdownConnection(SocketHandle socket) {
  shutdown(socket, SD_BOTH);
  // shutdown() does not wake a recv() blocked in another thread: we saw it under Wine, and
  // others on Windows (https://github.com/epics-base/epics-base/pull/30,
  // https://github.com/python/cpython/issues/91913). Cancelling the socket's pending I/O does,
  // from any thread of the process, and leaves the socket open for its owner to close
  // (https://learn.microsoft.com/en-us/windows/win32/fileio/cancelioex-func).
  CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

Status openUdp(uint16_t port, SocketHandle& socket) {
  SocketHandle s = kInvalidSocket;
  if (Status status = openBound(SOCK_DGRAM, port, s); !status.ok()) return status;
  // By default an ICMP "port unreachable" for one of our replies makes the next recvfrom() fail
  // with WSAECONNRESET instead of waiting for the next request; SIO_UDP_CONNRESET turns that off
  // (Microsoft Knowledge Base article 263823, and SIO_UDP_CONNRESET in
  // https://learn.microsoft.com/en-us/windows/win32/winsock/winsock-ioctls).
  BOOL reportReset = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr,
           nullptr);
  socket = s;
  return Status::success();
}

DatagramResult receiveDatagram(SocketHandle socket, char* buffer, size_t capacity) {
  sockaddr_storage sa{};
  int length = sizeof sa;
  const int n = recvfrom(socket, buffer, static_cast<int>(capacity), 0,
                         reinterpret_cast<sockaddr*>(&sa), &length);
  if (n != SOCKET_ERROR) return receivedDatagram(sa, static_cast<size_t>(n));
  // One datagram too long for the buffer (dropped whole), a "port unreachable" or "TTL expired"
  // that came back for an earlier reply, or a cancelled call: none concerns the next datagram
  // (recvfrom's error codes:
  // https://learn.microsoft.com/en-us/windows/win32/api/winsock/nf-winsock-recvfrom).
  const int code = WSAGetLastError();
  const bool aboutOneDatagram =
      code == WSAEMSGSIZE || code == WSAECONNRESET || code == WSAENETRESET || code == WSAEINTR;
  return failedDatagram(systemErrorText(static_cast<unsigned long>(code)), aboutOneDatagram);
}

Status sendDatagram(SocketHandle socket, const IpAddress& to, uint16_t port,
                    std::string_view payload) {
  sockaddr_storage local{};
  int localLength = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
    return lastSocketFailure("getsockname");
  }
  sockaddr_storage sa;
  int length = 0;
  if (Status s = datagramDestination(local.ss_family, to, port, sa, length); !s.ok()) return s;
  if (sendto(socket, payload.data(), static_cast<int>(payload.size()), 0,
             reinterpret_cast<sockaddr*>(&sa), length) == SOCKET_ERROR) {
    return lastSocketFailure("sendto");
  }
  return Status::success();
}
