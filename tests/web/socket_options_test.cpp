#include "socket_options.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "under_wine.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A page that stopped reading is dropped with a reset: what the gateway had not yet sent it is
// thrown away, not delivered by an orphan later, and the page sees the connection reset rather
// than an orderly end. Linux and Windows; not Wine.
TEST(WebSocketOptions, AnAbortiveCloseResetsAndDropsWhatWasUnsent) {
  asio::io_context io(1);
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket page(io, tcp::v4());
  page.set_option(asio::socket_base::receive_buffer_size(4096));
  page.connect(acceptor.local_endpoint());
  tcp::socket gateway = acceptor.accept();
  gateway.set_option(asio::socket_base::send_buffer_size(4096));
  gateway.non_blocking(true);
  // Fill what the two buffers take: the page reads nothing.
  const std::string piece(4096, 'x');
  size_t sent = 0;
  boost::system::error_code ec;
  for (int i = 0; i < 100000 && !ec; ++i) sent += gateway.write_some(asio::buffer(piece), ec);
  ASSERT_EQ(ec, asio::error::would_block);
  ASSERT_GT(sent, 0u);

  closeAbortively(gateway);
  EXPECT_FALSE(gateway.is_open());
  if (runningUnderWine()) GTEST_SKIP() << "Wine closes the ordinary way whatever SO_LINGER says";

  // The page reads what had reached it (Linux keeps it; Windows throws it away) and then meets
  // the reset.
  char buffer[65536];
  size_t received = 0;
  ec = {};
  while (!ec) received += page.read_some(asio::buffer(buffer), ec);
  EXPECT_EQ(ec, asio::error::connection_reset) << ec.message();
  EXPECT_LT(received, sent);
}

}  // namespace
