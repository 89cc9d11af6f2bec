// A raw TCP client for driving a server byte for byte.
//
// The client may bind a chosen source address and port before it connects, so that the
// server sees a remote address text the test picked ("127.0.0.1:50000"). Every read and send
// is bounded by a timeout; a failure, a timeout or the end of the stream comes back as a
// Status whose text says what happened ("EOF" for an orderly end, "timed out ..." with the
// bytes received so far, or the system's text such as "Connection reset by peer").
//
//   TcpClient client;
//   Status s = client.connect(fromSource("127.0.0.1", 50000));
//   std::string line;
//   s = client.readLine(line, std::chrono::seconds(5));   // "[USERNAME]...\n"
//   s = client.send("hello\n");
//   s = client.closeOrderly();
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "quote_bytes.h"  // for the users of quoteBytes that include only this header
#include "status.h"

struct TcpClientOptions {
  std::string host = "127.0.0.1";  // the server's address: IPv4 or IPv6 literal, no brackets
  uint16_t port = 8000;
  std::string sourceHost;   // bind this local address first (empty: the system picks)
  uint16_t sourcePort = 0;  // bind this local port first (0: the system picks)
  // SO_RCVBUF, set before connecting so the window offered stays small (0: system default).
  // Linux doubles the value and enforces a minimum of a few KiB.
  int receiveBuffer = 0;
  std::chrono::milliseconds connectTimeout{10000};
};

// Options for a client that binds `host` port `sourcePort` and connects to port 8000 of the
// same address, so the server sees "host:sourcePort" as its remote address.
TcpClientOptions fromSource(const std::string& host, uint16_t sourcePort);

class TcpClient {
 public:
  TcpClient() = default;
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  TcpClient(TcpClient&& other) noexcept;
  TcpClient& operator=(TcpClient&& other) noexcept;
  ~TcpClient();  // a plain close() if still open

  Status connect(const TcpClientOptions& options);
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Sends all of `bytes` as they are, waiting at most `timeout` for room in the socket.
  Status send(std::string_view bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The next line including its line feed. On failure, the bytes of an unfinished line stay
  // buffered (see pending()).
  Status readLine(std::string& line, std::chrono::milliseconds timeout);
  // Exactly `count` bytes.
  Status readExactly(size_t count, std::string& bytes, std::chrono::milliseconds timeout);
  // Succeeds when no byte arrives within `quiet`; fails with the bytes that did arrive, or
  // with the stream's end or failure.
  Status expectSilence(std::chrono::milliseconds quiet);
  // Reads until the server ends the stream (orderly or by reset), collecting what arrives in
  // pending(). Fails if the stream is still open after `timeout`.
  Status readUntilClosed(std::chrono::milliseconds timeout);

  // Bytes received but not yet handed out by a read.
  const std::string& pending() const { return buffer_; }

  // Orderly close: sends FIN, then drains until the server ends the stream (bounded by
  // `timeout`), then closes. Draining matters: Linux answers a close() with unread data by a
  // reset, which would turn an orderly close into an abortive one.
  Status closeOrderly(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends only FIN and keeps the socket open for reading.
  Status shutdownWrite();
  // Abortive close: SO_LINGER with a zero time, so close() sends a reset.
  void closeReset();

 private:
  // Waits for readable data (bounded by `deadline`) and appends what arrives to buffer_.
  Status fill(std::chrono::steady_clock::time_point deadline, const char* waitingFor);
  void closeFd();

  int fd_ = -1;
  std::string buffer_;
  bool ended_ = false;  // the stream has ended (EOF or failure)
  std::string endText_;
};
