#include "relay.h"

#include <vector>

#include "protocol.h"
#include "server_console.h"
#include "trim.h"

Mutex mu;
std::unordered_map<Connection*, std::string> clients;

Status writeLine(Connection& conn, std::string_view line, Deadline deadline) {
  return writeAll(conn.socket, line, deadline);
}

namespace {

// Shuts the failed connection down and unregisters it. Caller holds `mu`; returns the next
// entry, so that the walk neither skips nor repeats anyone.
auto dropClient(std::unordered_map<Connection*, std::string>::iterator it) REQUIRES(mu) {
  Connection* conn = it->first;
  conn->shutDownByRelay = true;
  shutdownConnection(conn->socket);
  return clients.erase(it);
}

// The fan-out's console lines, in the order of its failed writes. They are printed once `mu`
// is released: a console that stops taking output then holds up the relaying client alone,
// never the room.
void printFailures(const std::vector<std::string>& failures) EXCLUDES(mu) {
  for (const std::string& line : failures) serverPrintLine(line);
}

// One relay's lines: `sender` (none for a system text) gets `toSender`, everybody else
// `toOthers`.
struct Delivery {
  std::string_view toOthers;
  std::string_view toSender;
  Connection* sender = nullptr;
};

std::string failureLine(const Delivery& delivery, bool toSender, const std::string& name,
                        const std::string& error) {
  if (delivery.sender == nullptr) return "[DEBUG] Error sending system message: " + error;
  return (toSender ? "[DEBUG] Error sending self-message to " : "[DEBUG] Error broadcasting to ") +
         name + ": " + error;
}

// The fan-out: under `mu`, one write per registered client, all sharing one deadline, dropping
// each client whose write fails; the failures are printed once `mu` is released.
void fanOut(const Delivery& delivery) EXCLUDES(mu) {
  std::vector<std::string> failures;
  {
    const MutexLock lock(mu);
    const Deadline deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    for (auto it = clients.begin(); it != clients.end();) {
      const bool toSender = it->first == delivery.sender;
      const std::string_view line = toSender ? delivery.toSender : delivery.toOthers;
      if (Status status = writeLine(*it->first, line, deadline); !status.ok()) {
        failures.push_back(failureLine(delivery, toSender, it->second, status.error));
        it = dropClient(it);
      } else {
        ++it;
      }
    }
  }
  printFailures(failures);
}

}  // namespace

void broadcast(std::string_view msg, Connection* sender) {
  // Lines are formatted before `mu` is taken: under the lock the relay only writes, and drops
  // the clients whose writes fail, noting what to report.
  if (msg.starts_with(kSystemTag)) {
    std::string line(msg);
    line.push_back('\n');
    fanOut({line, line, nullptr});
    return;
  }

  const size_t bar = msg.find(kNameBar);
  const std::string_view senderName = trim(msg.substr(0, bar));
  const std::string_view message =
      bar == std::string_view::npos ? std::string_view() : trim(msg.substr(bar + 1));
  std::string selfLine;
  selfLine.reserve(kSelfTag.size() + message.size() + 1);
  selfLine.append(kSelfTag).append(message).push_back('\n');
  std::string chatLine;
  chatLine.reserve(senderName.size() + message.size() + 2);
  chatLine.append(senderName).push_back(kNameBar);
  chatLine.append(message).push_back('\n');
  fanOut({chatLine, selfLine, sender});
}
