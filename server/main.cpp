// The chat server: the discovery responder on its own thread, then the TCP listener on port
// 8000 and one thread per accepted client, for ever.
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "allocator.h"
#include "client_handler.h"
#include "discovery.h"
#include "exit_status.h"
#include "net.h"
#include "protocol.h"
#include "server_console.h"
#include "thread_guard.h"
#include "thread_start.h"

namespace {

constexpr std::chrono::seconds kKeepAliveIdle{15};
constexpr std::chrono::seconds kKeepAliveInterval{15};
constexpr int kKeepAliveProbes = 9;

// A handler reads through a 4 KiB buffer and formats short lines: a small stack is plenty,
// and thousands of clients then cost little address space and memory.
constexpr size_t kHandlerStackBytes = 256 * 1024;
constexpr size_t kDiscoveryStackBytes = 256 * 1024;

// Out of descriptors, buffers or memory: accepting again at once would only spin a core.
constexpr std::chrono::milliseconds kExhaustedPause{100};

void runDiscovery(void*) { handleDiscovery(); }

void runClient(void* conn) { handleClient(static_cast<Connection*>(conn)); }

[[noreturn]] void fail(const std::string& report, int exitStatus) {
  serverPrint(report + "\n", ConsoleStream::err);
  std::exit(exitStatus);
}

// Accepts the next connection and starts its handler.
void acceptOne(SocketHandle listener) {
  AcceptResult accepted = acceptConnection(listener);
  if (!accepted.status.ok()) {
    if (accepted.status.is(FailureKind::resourcesExhausted)) {
      std::this_thread::sleep_for(kExhaustedPause);
    }
    return;
  }
  configureConnection(accepted.socket, kKeepAliveIdle, kKeepAliveInterval, kKeepAliveProbes);
  // Without memory for it the connection is closed at once, as when no thread can serve it.
  auto* conn = new (std::nothrow) Connection;
  if (conn == nullptr) {
    closeSocket(accepted.socket);
    std::this_thread::sleep_for(kExhaustedPause);
    return;
  }
  conn->socket = accepted.socket;
  conn->remoteAddr = std::move(accepted.remoteAddr);
  if (Status status = startDetachedThread(runClient, conn, kHandlerStackBytes); !status.ok()) {
    // No thread to serve it: the client sees its connection close, and we pause as for any
    // other exhausted resource.
    closeSocket(conn->socket);
    delete conn;
    std::this_thread::sleep_for(kExhaustedPause);
  }
}

}  // namespace

int main() {
  // `clients` and `mu` are globals, constructed before main runs.
  limitAllocatorArenas();
  prepareServerConsole();
  if (Status status = netStartup(); !status.ok()) {
    fail("Failed to start server: " + status.error, kExitNetworkUnavailable);
  }

  if (Status status = startDetachedThread(runDiscovery, nullptr, kDiscoveryStackBytes);
      !status.ok()) {
    serverPrintLine("[DEBUG] Discovery unavailable: " + status.error);
  }

  SocketHandle listener = kInvalidSocket;
  if (Status status = openListener(kChatPort, listener); !status.ok()) {
    // Status 2 for every listener failure, as the server has always ended: scripts and the
    // service host read it as "the chat port can't be had here" (almost always another program
    // holding it) and stop rather than retry.
    fail("Failed to start server: listen tcp :8000: " + status.error, kExitPortTaken);
  }
  serverPrintLine("QUORV server running on port 8000");

  // The thread's only catch (thread_guard.h): what escapes accepting one connection is
  // reported, and accepting goes on.
  for (;;) {
    if (!runGuarded("Accept loop error", {}, [&] { acceptOne(listener); })) {
      std::this_thread::sleep_for(kPauseAfterException);
    }
  }
}
