#include "client_handler.h"

#include <memory>

#include "console.h"
#include "line_reader.h"
#include "relay.h"
#include "trim.h"
#include "username.h"

void handleClient(Connection* raw) {
  // Every path out of here ends in releasing the socket, exactly once.
  const auto release = [](Connection* c) {
    closeSocket(c->socket);
    delete c;
  };
  const std::unique_ptr<Connection, decltype(release)> conn(raw, release);

  const std::string username = genUsername(conn->remoteAddr);
  {
    const MutexLock lock(mu);
    clients.emplace(conn.get(), username);
    // The name is the first line the client gets; a failed write shows up later as a failed
    // relay write or a failed read, so its result is not needed here.
    (void)writeLine(*conn, "[USERNAME]" + username + "\n",
                    std::chrono::steady_clock::now() + kWriteTimeout);
  }

  const std::string joinMsg = "[SYSTEM]" + username + " joined QUORV server\n";
  broadcast(joinMsg, nullptr);
  consoleWrite(ConsoleStream::out, joinMsg);

  LineReader reader;
  std::string msg;
  Status status;
  const auto fill = [&](char* data, size_t capacity) {
    return readSome(conn->socket, data, capacity);
  };
  while ((status = readLine(reader, msg, fill)).ok()) {
    const std::string_view text = trim(msg);
    if (text.empty()) continue;
    std::string chat;
    chat.reserve(username.size() + 1 + text.size());
    chat.append(username).append("|").append(text);
    broadcast(chat, conn.get());
  }
  // A read woken by the relay's shutdown says little; say what really happened.
  if (conn->shutDownByRelay) status = Status::failure("connection closed by the server");
  printLine("[DEBUG] Client read error (" + username + "): " + status.error);

  {
    const MutexLock lock(mu);
    clients.erase(conn.get());
  }

  const std::string leaveMsg = "[SYSTEM]" + username + " left the chat\n";
  broadcast(leaveMsg, nullptr);
  consoleWrite(ConsoleStream::out, leaveMsg);
}
