// How the gateway sets up and ends its sockets towards browsers.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

// The kernel's buffers for one browser's connection, each way. Left to itself Linux lets a
// socket's send buffer grow to 4 MiB, four times the gateway's own queue for a page (1 MiB),
// so that a page that stopped reading made the host hold five times what the queue allows; a
// chat needs little, and a download still moves 64 KiB per round trip.
inline constexpr int kBrowserSocketBufferBytes = 64 * 1024;

inline void limitSocketBuffers(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::send_buffer_size(kBrowserSocketBufferBytes), ignored);
  socket.set_option(boost::asio::socket_base::receive_buffer_size(kBrowserSocketBufferBytes),
                    ignored);
}

// Whether every close of `socket` from now on resets the connection (SO_LINGER 0), the closes
// that Beast makes by itself on a timeout included: the kernel then frees the socket and
// whatever it still had to send at once, rather than keep an orphan trying to deliver it to
// someone who doesn't read. A close that must arrive (a response, a close handshake) is made
// with it off.
inline void setResetOnClose(boost::asio::ip::tcp::socket& socket, bool reset) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(reset, 0), ignored);
}

// Closes at once with a reset: for connections dropped or refused.
//
// Wine (8) closes the ordinary way whatever SO_LINGER says, so the Wine tests can't show the
// reset; Windows itself resets (a "hard close").
inline void closeAbortively(boost::asio::ip::tcp::socket& socket) {
  setResetOnClose(socket, true);
  boost::system::error_code ignored;
  socket.close(ignored);
}
