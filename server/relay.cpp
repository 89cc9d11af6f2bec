#include "relay.h"

#include <vector>

#include "protocol.h"
#include "server_console.h"
#include "trim.h"

Mutex mu;
std::unordered_map<Connection*, std::string> clients;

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

}  // namespace

Status writeLine(Connection& conn, std::string_view line, Deadline deadline) {
  return writeAll(conn.socket, line, deadline);
}

void broadcast(std::string_view msg, Connection* sender) {
  // Lines are formatted before `mu` is taken: under the lock the relay only writes, and drops
  // the clients whose writes fail, noting what to report.
  std::vector<std::string> failures;
  if (msg.starts_with(kSystemTag)) {
    std::string line(msg);
    line.push_back('\n');
    {
      const MutexLock lock(mu);
      const Deadline deadline = std::chrono::steady_clock::now() + kWriteTimeout;
      for (auto it = clients.begin(); it != clients.end();) {
        if (Status status = writeLine(*it->first, line, deadline); !status.ok()) {
          failures.push_back("[DEBUG] Error sending system message: " + status.error);
          it = dropClient(it);
        } else {
          ++it;
        }
      }
    }
    printFailures(failures);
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
  {
    const MutexLock lock(mu);
    const Deadline deadline = std::chrono::steady_clock::now() + kWriteTimeout;
    for (auto it = clients.begin(); it != clients.end();) {
      const bool self = it->first == sender;
      if (Status status = writeLine(*it->first, self ? selfLine : chatLine, deadline);
          !status.ok()) {
        failures.push_back(
            (self ? "[DEBUG] Error sending self-message to " : "[DEBUG] Error broadcasting to ") +
            it->second + ": " + status.error);
        it = dropClient(it);
      } else {
        ++it;
      }
    }
  }
  printFailures(failures);
}
