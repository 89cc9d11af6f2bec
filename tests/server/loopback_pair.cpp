#include "loopback_pair.h"

LoopbackPair::~LoopbackPair() {
  if (server != kInvalidSocket) closeSocket(server);
  if (client != kInvalidSocket) closeSocket(client);
}

Status connectPair(LoopbackPair& pair, int bufferBytes) {
  SocketHandle listener = kInvalidSocket;
  uint16_t port = 0;
  if (Status s = listenOnLoopback(listener, port); !s.ok()) return s;
  Status status = connectToLoopback(port, pair.client);
  if (status.ok()) {
    AcceptResult accepted = acceptConnection(listener);
    status = accepted.status;
    pair.server = accepted.socket;
    pair.remoteAddr = accepted.remoteAddr;
  }
  closeSocket(listener);
  if (status.ok() && bufferBytes > 0) status = setBufferSizes(pair.server, bufferBytes);
  if (status.ok() && bufferBytes > 0) status = setBufferSizes(pair.client, bufferBytes);
  return status;
}

Status receiveLine(SocketHandle socket, LineReader& reader, std::string& line, Deadline deadline) {
  return readLine(reader, line, [&](char* data, size_t capacity) {
    if (!waitReadable(socket, deadline)) {
      return ReadResult{0, Status::failure(FailureKind::timedOut, "nothing came in time")};
    }
    return readSome(socket, data, capacity);
  });
}
