#include "discovery.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "discovery_request.h"
#include "local_ip.h"
#include "net.h"
#include "protocol.h"
#include "server_console.h"
#include "thread_guard.h"

namespace {

constexpr size_t kBufferSize = 1024;
// A receive failure that does not concern one datagram alone (out of buffers, say) would repeat
// at once: pause as the accept loop does rather than spin a core.
constexpr std::chrono::milliseconds kFailurePause{100};
constexpr std::string_view kDiscoveryError = "Discovery error";

// Opens the responder's UDP socket, or says why there is none.
bool openResponder(SocketHandle& conn) {
  const Status opened = openUdp(kDiscoveryPort, conn);
  if (opened.ok()) return true;
  // Without the socket there is nothing to answer; the chat relay never depends on it.
  serverPrintLine("[DEBUG] Discovery unavailable: " + opened.error);
  return false;
}

// Waits for one datagram and answers it if it is a request.
void answerOne(SocketHandle conn) {
  // A fresh buffer each pass, so nothing of an earlier datagram can be read as part of this one.
  std::vector<char> buf(kBufferSize, 0);
  const DatagramResult received = receiveDatagram(conn, buf.data(), buf.size());
  if (!received.status.ok()) {
    if (!received.aboutOneDatagram) std::this_thread::sleep_for(kFailurePause);
    return;
  }
  if (!isDiscoveryRequest(std::string_view(buf.data(), received.bytes))) return;

  // Worked out per request, so a change of the host's addresses shows in the next reply.
  const std::string localIP = getLocalIP();
  // A lost reply is the client's to notice and retry; the responder never does.
  (void)sendDatagram(conn, received.from, kAnswerPort, localIP);
}

}  // namespace

void handleDiscovery() {
  // The thread's only catches (thread_guard.h): what escapes the answer to one request is
  // reported, and the responder goes on with the next request.
  // `conn` is the responder's UDP socket on port 9000, no connection: it receives every request
  // and sends every reply.
  SocketHandle conn = kInvalidSocket;
  bool opened = false;
  runGuarded(kDiscoveryError, {}, [&] { opened = openResponder(conn); });
  if (!opened) return;
  for (;;) {
    if (!runGuarded(kDiscoveryError, {}, [&] { answerOne(conn); })) {
      std::this_thread::sleep_for(kPauseAfterException);
    }
  }
}
