// How the gateway ends its sockets towards browsers.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

// Closes at once with a reset (SO_LINGER 0): the kernel frees the socket and whatever it still
// had to send now, rather than keep an orphan trying to deliver it to someone who doesn't read.
// For connections dropped or refused; a response that must arrive closes the ordinary way.
inline void closeAbortively(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}
