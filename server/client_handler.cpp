#include "client_handler.h"

#include <memory>

#include "line_reader.h"
#include "protocol.h"
#include "relay.h"
#include "server_console.h"
#include "thread_guard.h"
#include "trim.h"
#include "username.h"

namespace {

constexpr std::string_view kHandlerError = "Client handler error";

// Names the client, registers it, tells it its name, announces its join, and relays its lines
// until its reading ends, which it reports. `joined` is set once the join goes to the relay.
void serveClient(Connection& conn, std::string& username, bool& joined) {
  username = genUsername(conn.remoteAddr);
  {
    const MutexLock lock(mu);
    clients.emplace(&conn, username);
    // The name is the first line the client gets; a failed write shows up later as a failed
    // relay write or a failed read, so its result is not needed here.
    (void)writeLine(conn, std::string(kUsernameTag) + username + "\n",
                    std::chrono::steady_clock::now() + kWriteTimeout);
  }

  const std::string joinMsg = std::string(kSystemTag) + username + " joined QUORV server\n";
  joined = true;
  broadcast(joinMsg, nullptr);
  serverPrint(joinMsg);

  LineReader reader;
  std::string msg;
  Status status;
  const auto fill = [&](char* data, size_t capacity) {
    return readSome(conn.socket, data, capacity);
  };
  while ((status = readLine(reader, msg, fill)).ok()) {
    const std::string_view text = trim(msg);
    if (text.empty()) continue;
    std::string chat;
    chat.reserve(username.size() + 1 + text.size());
    chat.append(username).append("|").append(text);
    broadcast(chat, &conn);
  }
  // A read woken by the relay's shutdown says little; say what really happened.
  if (conn.shutDownByRelay) status = Status::failure("connection closed by the server");
  serverPrintLine("[DEBUG] Client read error (" + username + "): " + status.error);
}

// Unregisters the client and, if the room heard of its join, announces its leave.
void leaveRoom(Connection& conn, const std::string& username, bool joined) {
  {
    const MutexLock lock(mu);
    clients.erase(&conn);
  }
  if (!joined) return;
  const std::string leaveMsg = std::string(kSystemTag) + username + " left the chat\n";
  broadcast(leaveMsg, nullptr);
  serverPrint(leaveMsg);
}

}  // namespace

void handleClient(Connection* raw) {
  // Every path out of here ends in releasing the socket, exactly once.
  const auto release = [](Connection* c) {
    closeSocket(c->socket);
    delete c;
  };
  const std::unique_ptr<Connection, decltype(release)> conn(raw, release);

  // The thread's only catches (thread_guard.h). Whatever escapes the client's work is reported
  // in place of the read error, and the client then leaves as after any other end of its
  // reading: removed, its leave announced, its connection closed.
  std::string username;
  bool joined = false;
  runGuarded(kHandlerError, username, [&] { serveClient(*conn, username, joined); });
  runGuarded(kHandlerError, username, [&] { leaveRoom(*conn, username, joined); });
}
