#include "discovery.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console.h"
#include "discovery_request.h"
#include "local_ip.h"
#include "net.h"

namespace {

constexpr uint16_t kRequestPort = 9000;
constexpr uint16_t kReplyPort = 9001;
constexpr size_t kBufferSize = 1024;

}  // namespace

void handleDiscovery() {
  SocketHandle conn = kInvalidSocket;
  const Status opened = openUdp(kRequestPort, conn);
  if (!opened.ok()) {
    // Without the socket there is nothing to answer; the chat relay never depends on it.
    printLine("[DEBUG] Discovery unavailable: " + opened.error);
    return;
  }

  for (;;) {
    // A fresh buffer each pass, so nothing of an earlier datagram can be read as part of this one.
    std::vector<char> buf(kBufferSize, 0);
    const DatagramResult received = receiveDatagram(conn, buf.data(), buf.size());
    if (!received.status.ok()) continue;
    if (!isDiscoveryRequest(std::string_view(buf.data(), received.bytes))) continue;

    // Worked out per request, so a change of the host's addresses shows in the next reply.
    const std::string localIP = getLocalIP();
    // A lost reply is the client's to notice and retry; the responder never does.
    (void)sendDatagram(conn, received.from, kReplyPort, localIP);
  }
}
