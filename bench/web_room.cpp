// Every client of the web load generator on one thread: raw TCP clients of the chat server and
// WebSocket sessions of quorv-web (Beast's client), each a coroutine that reads all the time,
// and the senders, each a Poisson process of its own.
//
// Arrival times are the kernel's: SO_TIMESTAMPNS on every socket gives the moment the bytes
// reached it. A line reaches 210 sockets within a millisecond or two, and this one thread reads
// them one after another; its own reading order must not pass for the gateway's delay. Lines
// carry the sender's real-time clock, the clock of those stamps.
#include "web_room.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "delivery_check.h"
#include "join_watch.h"
#include "line_format.h"
#include "path_latency.h"
#include "proc_stats.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// With as_tuple every co_await hands back its error code inside a tuple instead of throwing, so
// each await site below unpacks it and decides for itself whether a failure means a lost client.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// What a phone's browser sends with its WebSocket upgrade, besides Host and Origin.
constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36";

// Nanoseconds on CLOCK_REALTIME, the clock of the kernel's SCM_TIMESTAMPNS stamps, so an arrival
// stamp minus a line's send stamp is a delay. For example, 2 s and 5 ns gives 2'000'000'005.
int64_t realNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// User plus system CPU time of this whole process, in seconds. traffic samples it before and after
// to report loadgen_cpu_pct.
double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Converts fractional seconds to a steady-clock duration, truncating toward zero; 0.25 gives 250
// ms.
Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A TCP socket whose reads note the kernel's receive time of the last bytes they took. Beast's
// WebSocket stream reads through it; a raw client reads it directly.
class StampedSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  // The socket is left closed; each client opens or connects it itself and calls askForStamps
  // after that.
  explicit StampedSocket(asio::io_context& io) : socket_(io) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  tcp::socket& socket() { return socket_; }
  // The receive time of the bytes that the last read took, on the real-time clock.
  int64_t lastStampNs() const { return stampNs_; }
  // Reads that came without a kernel time stamp (timed on arrival here instead).
  uint64_t unstamped() const { return unstamped_; }

  // Once the socket is open.
  void askForStamps() {
    // Once this is set, each recvmsg on the socket can carry an SCM_TIMESTAMPNS control message.
    // receive falls back to the local clock for reads without one and counts them.
    const int one = 1;
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    // async_initiate lets this serve any completion token: kAwait from the raw client, and Beast's
    // internal handlers for a page. The read itself goes through readWhenReady, so recvmsg can
    // collect the control messages.
    return asio::async_initiate<Token, void(beast::error_code, size_t)>(
        [this](auto handler, const Buffers& b) { this->readWhenReady(b, std::move(handler)); },
        token, buffers);
  }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return socket_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  template <typename Buffers, typename Handler>
  void readWhenReady(const Buffers& buffers, Handler handler) {
    // Waits until the socket is readable, then reads without blocking. If recvmsg finds nothing (a
    // spurious wake-up, or EINTR mapped to would_block), it waits again, so the handler only ever
    // sees data, eof or a real error. An error from the wait itself reaches the handler with zero
    // bytes.
    socket_.async_wait(tcp::socket::wait_read,
                       [this, buffers, handler = std::move(handler)](beast::error_code ec) mutable {
                         size_t got = 0;
                         if (!ec) ec = receive(buffers, got);
                         if (ec == asio::error::would_block) {
                           readWhenReady(buffers, std::move(handler));
                           return;
                         }
                         std::move(handler)(ec, got);
                       });
  }

  template <typename Buffers>
  beast::error_code receive(const Buffers& buffers, size_t& got) {
    // At most 16 nonempty buffers are gathered into iovecs, and any later ones stay unfilled. A
    // read_some may take fewer bytes than offered, so callers read again.
    std::array<iovec, 16> parts{};
    size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && count < parts.size(); ++it) {
      const asio::mutable_buffer part(*it);
      if (part.size() != 0) parts[count++] = iovec{part.data(), part.size()};
    }
    // An empty buffer sequence completes at once with zero bytes and no error, and leaves the last
    // stamp as it was.
    if (count == 0) return {};
    // Room for exactly one control message holding a timespec, aligned as the CMSG macros require.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT keeps this single thread from blocking in the kernel whatever the socket's own
    // blocking mode.
    const ssize_t result = recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    if (result < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return asio::error::would_block;
      return {errno, boost::system::system_category()};
    }
    // Zero bytes read into nonempty buffers means the peer closed the connection. It is reported
    // as eof, which the clients treat as a loss.
    if (result == 0) return asio::error::eof;
    got = static_cast<size_t>(result);
    // The first SCM_TIMESTAMPNS message found sets the stamp; any other control messages are
    // skipped.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        stampNs_ = static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        return {};
      }
    }
    // With no kernel stamp, the read is timed here on the same real-time clock. Such a time
    // includes this thread's own reading order, which is why these reads are counted.
    ++unstamped_;
    stampNs_ = realNs();
    return {};
  }

  tcp::socket socket_;
  int64_t stampNs_ = 0;
  uint64_t unstamped_ = 0;
};

// What Beast's WebSocket stream needs of the socket beneath it, for closing.
template <typename Handler>
void async_teardown(beast::role_type role, StampedSocket& stream, Handler&& handler) {
  // Beast finds this overload and beast_close_socket by argument-dependent lookup on
  // StampedSocket, and closes through the TCP socket underneath.
  websocket::async_teardown(role, stream.socket(), std::forward<Handler>(handler));
}

// Beast calls this when it must drop the connection. A close error changes nothing for the run, so
// it is discarded.
void beast_close_socket(StampedSocket& stream) {
  beast::error_code ignored;
  stream.socket().close(ignored);
}

class Room;

// One client in the room, a raw one or a page.
class Member {
 public:
  // index is the member's position in Room::members_, and it also serves as its client number in
  // the delivery check.
  Member(Room& room, size_t index, Side side) : room_(room), index_(index), side_(side) {}
  virtual ~Member() = default;

  // Connects, joins and reads until the connection ends.
  virtual asio::awaitable<void> run() = 0;
  // Sends one bench line (with its line feed).
  virtual asio::awaitable<void> send(std::string line) = 0;
  // Reads on this member's socket that came without a kernel stamp, counted since the socket was
  // made.
  virtual uint64_t unstamped() const = 0;

  size_t index() const { return index_; }
  Side side() const { return side_; }
  // Room::received feeds this watch every message until it reports the member joined; after that,
  // messages count as traffic.
  JoinWatch& join() { return join_; }

 protected:
  // Room owns every member through members_, so this reference stays valid for the member's whole
  // life.
  Room& room_;

 private:
  size_t index_;
  Side side_;
  JoinWatch join_;
};

// Owns the clients and a single-threaded io_context. Every coroutine touching the counters below
// runs on io_, so they are read and written without locks.
class Room {
 public:
  explicit Room(const WebLoadOptions& options);
  int run(std::string& result);

  asio::io_context& io() { return io_; }
  const WebLoadOptions& options() const { return options_; }
  void received(Member& member, std::string_view text, int64_t stampNs);
  void lost(Member& member, const std::string& why);

 private:
  asio::awaitable<void> plan(std::string& result, int& exitCode);
  asio::awaitable<Status> connectUpTo(size_t count);
  asio::awaitable<void> settle(std::chrono::milliseconds quiet);
  asio::awaitable<int> traffic(std::string& result);
  asio::awaitable<void> sender(size_t index, Clock::time_point start, Clock::time_point end);
  asio::awaitable<void> idle(std::string& result, int& exitCode);
  asio::awaitable<void> sleep(Clock::duration wait);
  void spawn(asio::awaitable<void> work);
  uint64_t expected() const;

  WebLoadOptions options_;
  asio::io_context io_{1};
  std::vector<std::unique_ptr<Member>> members_;  // in the order they connect
  // started_ counts members whose run was spawned and joined_ those whose join finished, so
  // started_ - joined_ is how many are still connecting. lostCount_ counts every failure reported
  // through lost.
  size_t started_ = 0, joined_ = 0, lostCount_ = 0;
  std::string firstLoss_;
  // lastJoin_ drives the stall check in connectUpTo; lastByte_ drives the quiet check in settle.
  Clock::time_point lastJoin_{}, lastByte_{};

  // The traffic phase.
  bool traffic_ = false;
  // Sender number to member index. Its size is the number of senders, and BenchLine.sender indexes
  // it.
  std::vector<size_t> senderMember_;
  // Lines sent per sender. The current count doubles as the sequence number of that sender's next
  // line.
  std::vector<uint64_t> sent_;
  size_t activeSenders_ = 0;
  DeliveryCheck check_;
  // delivered_ counts parsed bench lines during traffic, pageDeliveries_ the share of those read
  // by pages, and damaged_ payloads that failed to parse.
  uint64_t delivered_ = 0, pageDeliveries_ = 0, damaged_ = 0;
  PathLatency paths_;
  // One generator, seeded from the options, that every sender draws its gaps from.
  std::mt19937_64 random_;
};

class RawClient final : public Member {
 public:
  RawClient(Room& room, size_t index) : Member(room, index, Side::terminal), stream_(room.io()) {}

  asio::awaitable<void> run() override {
    tcp::socket& socket = stream_.socket();
    // Raw clients reach the chat server directly, on the loopback address at relayPort.
    const tcp::endpoint server(asio::ip::address_v4::loopback(), room_.options().relayPort);
    auto [connectError] = co_await socket.async_connect(server, kAwait);
    if (connectError) co_return room_.lost(*this, "connect: " + connectError.message());
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    stream_.askForStamps();
    // carry holds the tail of a line cut off at the end of a read. Lines that lie whole within one
    // read are passed on straight from buffer_ without copying.
    std::string carry;
    while (true) {
      auto [ec, got] = co_await stream_.async_read_some(asio::buffer(buffer_), kAwait);
      if (ec) co_return room_.lost(*this, ec.message());
      std::string_view data(buffer_.data(), got);
      const int64_t stamp = stream_.lastStampNs();
      // Each line takes the stamp of the read that completed it. For example, reads "ab\ncd" and
      // then "e\n" deliver "ab" with the first stamp and "cde" with the second.
      for (size_t end = data.find('\n'); end != std::string_view::npos; end = data.find('\n')) {
        if (carry.empty()) {
          room_.received(*this, data.substr(0, end), stamp);
        } else {
          carry.append(data.substr(0, end));
          room_.received(*this, carry, stamp);
          carry.clear();
        }
        data.remove_prefix(end + 1);
      }
      carry.append(data);
    }
  }

  asio::awaitable<void> send(std::string line) override {
    // async_write keeps writing until the whole line, line feed included, is sent, or an error
    // stops it.
    auto [ec, sent] = co_await asio::async_write(stream_.socket(), asio::buffer(line), kAwait);
    if (ec) room_.lost(*this, "send: " + ec.message());
  }

  uint64_t unstamped() const override { return stream_.unstamped(); }

 private:
  StampedSocket stream_;
  // A line longer than this buffer spans several reads and is put together in carry.
  std::array<char, 16 * 1024> buffer_{};
};

class PageClient final : public Member {
 public:
  PageClient(Room& room, size_t index, asio::ip::address_v4 source)
      : Member(room, index, Side::page), ws_(room.io()), source_(source) {}

  asio::awaitable<void> run() override {
    const WebLoadOptions& o = room_.options();
    tcp::socket& socket = ws_.next_layer().socket();
    beast::error_code ec;
    // The socket is opened and bound to its own source address, with a kernel-chosen port, before
    // connecting. That way each page reaches the gateway from the address the constructor gave it.
    socket.open(tcp::v4(), ec);
    if (!ec) socket.bind(tcp::endpoint(source_, 0), ec);
    if (ec) co_return room_.lost(*this, "bind " + source_.to_string() + ": " + ec.message());
    // The gateway address is parsed again for each page; if it does not parse, that counts as this
    // page's loss.
    const tcp::endpoint web(asio::ip::make_address(o.webAddress, ec), o.webPort);
    if (ec) co_return room_.lost(*this, "bad gateway address " + o.webAddress);
    auto [connectError] = co_await socket.async_connect(web, kAwait);
    if (connectError) co_return room_.lost(*this, "connect: " + connectError.message());
    socket.set_option(tcp::no_delay(true), ec);
    // Stamps are switched on before the handshake, so every read Beast makes afterwards is
    // stamped.
    ws_.next_layer().askForStamps();

    // As the page at http://ADDRESS:PORT/ opens its WebSocket in a phone's browser.
    const std::string host = o.webAddress + ":" + std::to_string(o.webPort);
    // The decorator fills the upgrade request with the fields a phone browser sends, with Origin
    // set to the page's own address.
    ws_.set_option(websocket::stream_base::decorator([host](websocket::request_type& request) {
      request.set(http::field::origin, "http://" + host);
      request.set(http::field::user_agent, kUserAgent);
      request.set(http::field::pragma, "no-cache");
      request.set(http::field::cache_control, "no-cache");
      request.set(http::field::accept_encoding, "gzip, deflate");
      request.set(http::field::accept_language, "en-GB,en;q=0.9");
      request.set(http::field::sec_websocket_extensions,
                  "permessage-deflate; client_max_window_bits");
    }));
    // Messages written from here on go out as text frames, like a browser's.
    ws_.text(true);
    auto [handshakeError] = co_await ws_.async_handshake(host, "/chat", kAwait);
    if (handshakeError) co_return room_.lost(*this, "handshake: " + handshakeError.message());
    while (true) {
      // Each async_read yields one whole message. Its stamp is that of the last socket read Beast
      // made, so a message that came in the same read as the one before it shares that read's
      // time.
      auto [readError, length] = co_await ws_.async_read(in_, kAwait);
      if (readError) co_return room_.lost(*this, readError.message());
      const auto data = in_.data();
      room_.received(*this, std::string_view(static_cast<const char*>(data.data()), data.size()),
                     ws_.next_layer().lastStampNs());
      // The whole message is consumed, so in_ holds at most one message at a time.
      in_.consume(in_.size());
    }
  }

  // The page sends what was typed: the line without its line feed.
  asio::awaitable<void> send(std::string line) override {
    // Drops the trailing line feed. send's contract guarantees the line ends with one, so the
    // string is never empty here.
    line.pop_back();
    auto [ec, sent] = co_await ws_.async_write(asio::buffer(line), kAwait);
    if (ec) room_.lost(*this, "send: " + ec.message());
  }

  uint64_t unstamped() const override { return ws_.next_layer().unstamped(); }

 private:
  websocket::stream<StampedSocket> ws_;
  beast::flat_buffer in_;
  asio::ip::address_v4 source_;
};

Room::Room(const WebLoadOptions& options) : options_(options), random_(options.seed) {
  // An idle run connects only pages, as many as the last checkpoint, and has no raw clients and no
  // senders.
  const bool idleRun = !options_.idle.empty();
  const size_t pages = idleRun ? options_.idle.back() : options_.pages;
  const size_t raw = idleRun ? 0 : options_.raw;
  const size_t total = pages + raw;
  beast::error_code ec;
  const uint32_t firstSource = asio::ip::make_address_v4(options_.firstSource, ec).to_uint();
  // Raw clients spread evenly among the pages, the first one first.
  size_t rawMade = 0, pagesMade = 0;
  for (size_t i = 0; i < total; ++i) {
    // Puts raw client r at the first index i with r*total <= i*raw. With 10 members and 2 raw
    // clients they land at indexes 0 and 5, and pages fill the rest.
    if (rawMade < raw && rawMade * total <= i * raw) {
      members_.push_back(std::make_unique<RawClient>(*this, i));
      // The first rawSenders raw clients, in index order, become senders 0, 1, and so on.
      if (rawMade++ < options_.rawSenders && !idleRun) senderMember_.push_back(i);
    } else {
      // Page sources count upward from firstSource as integers: the first page gets firstSource,
      // the next the address one above it.
      const asio::ip::address_v4 source(firstSource + static_cast<uint32_t>(pagesMade));
      members_.push_back(std::make_unique<PageClient>(*this, i, source));
      ++pagesMade;
    }
  }
  if (idleRun) return;
  // The page senders after the raw ones: sender numbers below rawSenders are terminals.
  for (size_t i = 0, pageSenders = 0; i < total && pageSenders < options_.pageSenders; ++i) {
    if (members_[i]->side() == Side::page) {
      senderMember_.push_back(i);
      ++pageSenders;
    }
  }
}

void Room::spawn(asio::awaitable<void> work) {
  // The completion handler receives the exception that ended the coroutine, or null if it ended
  // normally.
  asio::co_spawn(io_, std::move(work), [](const std::exception_ptr& failure) {
    if (!failure) return;
    // A coroutine's entry: whatever escaped it (memory running out) is reported, and the run
    // goes on to its verdict without that client.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "webload: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "webload: unknown failure\n");
    }
  });
}

asio::awaitable<void> Room::sleep(Clock::duration wait) {
  asio::steady_timer timer(io_, wait);
  co_await timer.async_wait(kAwait);
}

// Called for every message or line a member reads. lastByte_ is updated even outside traffic, so
// settle sees join announcements still arriving.
void Room::received(Member& member, std::string_view text, int64_t stampNs) {
  lastByte_ = Clock::now();
  if (!member.join().joined()) {
    const bool done = member.side() == Side::page ? member.join().onPageMessage(text)
                                                  : member.join().onServerLine(text);
    if (done) {
      ++joined_;
      lastJoin_ = lastByte_;
    }
    return;
  }
  // Outside the traffic phase, messages from members that have joined are dropped.
  if (!traffic_) return;
  // Text with no bench payload, such as other chat messages, is skipped and counted neither as
  // delivered nor as damaged.
  const size_t at = findPayload(text, 0);
  if (at == std::string_view::npos) return;
  BenchLine line;
  // A payload that fails to parse or names an unknown sender counts as damaged. Only the first one
  // is printed, cut to 200 characters.
  if (!parsePayload(text.substr(at), line) || line.sender >= senderMember_.size()) {
    if (damaged_++ == 0) {
      std::fprintf(stderr, "webload: damaged line at client %zu: %.*s\n", member.index(),
                   static_cast<int>(std::min<size_t>(text.size(), 200)), text.data());
    }
    return;
  }
  ++delivered_;
  if (member.side() == Side::page) ++pageDeliveries_;
  recordDelivery(check_, member.index(), line.sender, line.seq);
  const Member& from = *members_[senderMember_[line.sender]];
  // A sender's echo of its own line is counted as a delivery but kept out of the path latencies.
  // Latency is arrival stamp minus send stamp, both on the real-time clock.
  if (&from != &member) {
    paths_.add(from.side(), member.side(), stampNs - static_cast<int64_t>(line.stampNs));
  }
}

void Room::lost(Member& member, const std::string& why) {
  // All losses are counted, but only the first one's client and reason are kept for reports.
  if (lostCount_++ == 0) {
    firstLoss_ = std::string(member.side() == Side::page ? "page " : "raw client ") +
                 std::to_string(member.index()) + ": " + why;
  }
}

// The number of deliveries to wait for, from the member count and each sender's lines so far, as
// expectedDeliveries works it out.
uint64_t Room::expected() const { return expectedDeliveries(members_.size(), sent_, true); }

// Starts clients in order, at most `connectWindow` waiting at once, until `count` have joined.
asio::awaitable<Status> Room::connectUpTo(size_t count) {
  // The stall clock restarts at each call, since idle calls this once per checkpoint and started_
  // and joined_ carry over between calls.
  lastJoin_ = Clock::now();
  const auto stall = seconds(options_.timeout);
  while (joined_ < count) {
    // Keeps at most connectWindow clients connecting at once and never starts past count. It stops
    // starting new ones after any loss.
    while (started_ < count && started_ - joined_ < options_.connectWindow && lostCount_ == 0) {
      spawn(members_[started_++]->run());
    }
    if (lostCount_ != 0) co_return Status::failure("connection lost (" + firstLoss_ + ")");
    // The stall limit is measured from the last join, not from the start, so a slow but steady
    // connect phase is allowed to finish.
    if (Clock::now() - lastJoin_ > stall) {
      co_return Status::failure("no client joined for " + std::to_string(options_.timeout) + " s");
    }
    // Polls every 2 ms; the joins themselves happen in the members' coroutines.
    co_await sleep(std::chrono::milliseconds(2));
  }
  co_return Status::success();
}

// Reads until nothing has arrived for `quiet`: join announcements still on their way are
// neither traffic nor the memory of idle sessions.
asio::awaitable<void> Room::settle(std::chrono::milliseconds quiet) {
  // Gives up after options_.timeout even if bytes keep coming. It polls at a tenth of the quiet
  // time, every 50 ms for 500 ms.
  const auto limit = Clock::now() + seconds(options_.timeout);
  lastByte_ = Clock::now();
  while (Clock::now() - lastByte_ < quiet && Clock::now() < limit) co_await sleep(quiet / 10);
}

asio::awaitable<void> Room::sender(size_t index, Clock::time_point start, Clock::time_point end) {
  // Each sender runs at rate divided by the number of senders, so together they form a Poisson
  // process at the full rate. With 1000 lines per second and 10 senders, the mean gap is 10 ms.
  std::exponential_distribution<double> gap(options_.rate /
                                            static_cast<double>(senderMember_.size()));
  asio::steady_timer timer(io_);
  // Due times follow from each other, not from when a send finished: a late wake-up must not
  // thin out the process.
  for (auto due = start + seconds(gap(random_)); due < end; due += seconds(gap(random_))) {
    timer.expires_at(due);
    co_await timer.async_wait(kAwait);
    std::string line;
    // The line carries the sender number, its sequence number, and the real time at wake-up as its
    // send stamp.
    appendBenchLine(line,
                    BenchLine{static_cast<uint32_t>(index), sent_[index],
                              static_cast<uint64_t>(realNs()), false},
                    options_.lineBytes);
    ++sent_[index];
    // Sends from one sender go one after another. If a send outlasts the gap, the next due time
    // has already passed, the timer fires at once, and the sender catches up.
    co_await members_[senderMember_[index]]->send(std::move(line));
  }
  // traffic waits until this count reaches zero before judging the deliveries.
  --activeSenders_;
}

asio::awaitable<int> Room::traffic(std::string& result) {
  const size_t senders = senderMember_.size();
  sent_.assign(senders, 0);
  initDeliveryCheck(check_, members_.size(), senders);
  paths_.clear();
  uint64_t unstampedBefore = 0;
  // Stamp-less reads from before traffic are counted now and subtracted later, so the report only
  // covers the traffic phase.
  for (const auto& member : members_) unstampedBefore += member->unstamped();
  traffic_ = true;
  // Other processes' CPU time is sampled by pid. Without a pid the figure is -1 throughout.
  const double webCpu = options_.webPid ? cpuSeconds(options_.webPid) : -1;
  const double serverCpu = options_.serverPid ? cpuSeconds(options_.serverPid) : -1;
  const double ownCpu = ownCpuSeconds();
  const auto start = Clock::now();
  const auto end = start + seconds(options_.duration);
  activeSenders_ = senders;
  for (size_t s = 0; s < senders; ++s) spawn(sender(s, start, end));
  const auto deadline = end + seconds(options_.timeout);
  bool finished = true;
  // Ends once every sender is done and delivered plus damaged lines reach the expected total;
  // damaged lines are counted so a garbled line does not hold up the wait. Any loss, or passing
  // timeout seconds after the send window, ends it unfinished.
  while (activeSenders_ > 0 || delivered_ + damaged_ < expected()) {
    if (lostCount_ != 0 || Clock::now() > deadline) {
      finished = false;
      break;
    }
    co_await sleep(std::chrono::milliseconds(5));
  }
  const double wallMs = msSince(start);
  const double webCpuUsed = options_.webPid ? cpuSeconds(options_.webPid) - webCpu : -1;
  const double serverCpuUsed = options_.serverPid ? cpuSeconds(options_.serverPid) - serverCpu : -1;
  const double ownCpuUsed = ownCpuSeconds() - ownCpu;
  traffic_ = false;

  std::vector<size_t> senderClient(senderMember_.begin(), senderMember_.end());
  const Status verdict = verifyDeliveries(check_, sent_, senderClient, true);
  uint64_t lines = 0;
  for (uint64_t n : sent_) lines += n;
  uint64_t unstamped = 0;
  for (const auto& member : members_) unstamped += member->unstamped();
  unstamped -= unstampedBefore;
  // Exit code 0 means every delivery checked out, 3 that the wait ran out or a client was lost,
  // and 1 damaged or wrong deliveries.
  const char* status = "ok";
  int exitCode = 0;
  if (!finished) {
    std::fprintf(stderr, "webload: TIMEOUT: %llu of %llu lines arrived%s%s\n",
                 static_cast<unsigned long long>(delivered_),
                 static_cast<unsigned long long>(expected()),
                 lostCount_ ? "; connection lost: " : "", firstLoss_.c_str());
    std::fprintf(stderr, "webload: what is missing: %s\n", verdict.error.c_str());
    status = "timeout";
    exitCode = 3;
  } else if (damaged_ != 0 || !verdict.ok()) {
    std::fprintf(stderr, "webload: DELIVERY CHECK FAILED: %llu damaged; %s\n",
                 static_cast<unsigned long long>(damaged_), verdict.error.c_str());
    status = "bad_delivery";
    exitCode = 1;
  }
  char text[512];
  // CPU seconds times 1e6 per delivery gives milliseconds per 1000 deliveries: 2 s over 1,000,000
  // page deliveries is 2 ms. Own CPU is a percentage of wall time: 3 s over 6000 ms is 50.
  std::snprintf(
      text, sizeof text,
      " traffic=%s lines=%llu delivered=%llu expected=%llu page_deliveries=%llu"
      " damaged=%llu seconds=%.3f unstamped_reads=%llu web_cpu_s=%.3f"
      " web_cpu_ms_per_1000=%.3f server_cpu_s=%.3f server_cpu_ms_per_1000=%.3f"
      " loadgen_cpu_pct=%.0f",
      status, static_cast<unsigned long long>(lines), static_cast<unsigned long long>(delivered_),
      static_cast<unsigned long long>(expected()), static_cast<unsigned long long>(pageDeliveries_),
      static_cast<unsigned long long>(damaged_), wallMs / 1000,
      static_cast<unsigned long long>(unstamped), webCpuUsed,
      pageDeliveries_ ? webCpuUsed * 1e6 / static_cast<double>(pageDeliveries_) : -1.0,
      serverCpuUsed, delivered_ ? serverCpuUsed * 1e6 / static_cast<double>(delivered_) : -1.0,
      wallMs > 0 ? 100.0 * ownCpuUsed * 1000 / wallMs : 0.0);
  result += text;
  result += paths_.figures();
  co_return exitCode;
}

asio::awaitable<void> Room::idle(std::string& result, int& exitCode) {
  // Idle run: resident memory of the gateway before any session, then at each checkpoint, where
  // each checkpoint adds clients up to its count.
  const int64_t base = options_.webPid ? residentKiB(options_.webPid) : -1;
  result += " web_rss_base_kib=" + std::to_string(base);
  const auto start = Clock::now();
  for (size_t checkpoint : options_.idle) {
    const Status status = co_await connectUpTo(checkpoint);
    if (!status.ok()) {
      std::fprintf(stderr, "webload: stopped at %zu joined sessions: %s\n", joined_,
                   status.error.c_str());
      result += " stopped_at=" + std::to_string(joined_);
      exitCode = 2;
      break;
    }
    // Connect time is counted from the first checkpoint's start, so each figure is cumulative.
    const double connectMs = msSince(start);
    co_await settle(std::chrono::milliseconds(500));
    const int64_t kib = options_.webPid ? residentKiB(options_.webPid) : -1;
    char text[160];
    std::snprintf(text, sizeof text, " connect_ms@%zu=%.0f web_rss_kib@%zu=%lld", checkpoint,
                  connectMs, checkpoint, static_cast<long long>(kib));
    result += text;
    if (kib >= 0 && base >= 0) {
      // Memory growth since the base, divided by all sessions up to this checkpoint.
      std::snprintf(text, sizeof text, " kib_per_session@%zu=%.1f", checkpoint,
                    static_cast<double>(kib - base) / static_cast<double>(checkpoint));
      result += text;
    }
  }
  // Whoever is still connected after a quiet second was held.
  co_await sleep(std::chrono::seconds(1));
  // Clients that joined minus every loss reported, floored at zero.
  result += " held=" + std::to_string(joined_ - std::min(joined_, lostCount_));
}

// Traffic run: connect everyone, let join chatter settle, measure idle memory, then run traffic
// and prefix the overall status.
asio::awaitable<void> Room::plan(std::string& result, int& exitCode) {
  if (!options_.idle.empty()) {
    co_await idle(result, exitCode);
    co_return;
  }
  const int64_t base = options_.webPid ? residentKiB(options_.webPid) : -1;
  const auto start = Clock::now();
  const Status status = co_await connectUpTo(members_.size());
  if (!status.ok()) {
    std::fprintf(stderr, "webload: connecting failed after %zu joined: %s\n", joined_,
                 status.error.c_str());
    result += " status=connect_failed joined=" + std::to_string(joined_);
    exitCode = 2;
    co_return;
  }
  char text[200];
  std::snprintf(text, sizeof text, " connect_ms=%.0f", msSince(start));
  result += text;
  co_await settle(std::chrono::milliseconds(300));
  const int64_t idleKib = options_.webPid ? residentKiB(options_.webPid) : -1;
  std::snprintf(text, sizeof text, " web_rss_base_kib=%lld web_rss_idle_kib=%lld",
                static_cast<long long>(base), static_cast<long long>(idleKib));
  result += text;
  // Only pages are sessions of the gateway, so the memory growth is divided by the page count
  // alone.
  if (base >= 0 && idleKib >= 0 && options_.pages > 0) {
    std::snprintf(text, sizeof text, " kib_per_session=%.1f",
                  static_cast<double>(idleKib - base) / static_cast<double>(options_.pages));
    result += text;
  }
  exitCode = co_await traffic(result);
  const int64_t afterKib = options_.webPid ? residentKiB(options_.webPid) : -1;
  result += " web_rss_after_kib=" + std::to_string(afterKib);
  // The status goes in front of everything gathered so far.
  result = (exitCode == 0   ? " status=ok"
            : exitCode == 3 ? " status=timeout"
                            : " status=failed") +
           result;
}

int Room::run(std::string& result) {
  int exitCode = 0;
  bool done = false;
  // The references are passed as parameters rather than captured, because a coroutine lambda's
  // captures do not live in the coroutine frame, while its parameters do.
  spawn([](Room& room, std::string& out, int& code, bool& finished) -> asio::awaitable<void> {
    co_await room.plan(out, code);
    finished = true;
    // The members' reading coroutines never end on their own, so io_ is stopped to make run
    // return.
    room.io_.stop();
  }(*this, result, exitCode, done));
  io_.run();
  // If the plan never finished, for example because an exception ended it, the run is reported as
  // failed.
  if (!done) {
    result += " status=failed";
    return 2;
  }
  if (!options_.idle.empty()) result = (exitCode == 0 ? " status=ok" : " status=stopped") + result;
  return exitCode;
}

}  // namespace

int runWebLoad(const WebLoadOptions& options, std::string& result) {
  Room room(options);
  // Client counts go first in the result, ahead of the status and figures that run adds.
  result += " pages=" + std::to_string(options.idle.empty() ? options.pages : options.idle.back());
  result += " raw=" + std::to_string(options.idle.empty() ? options.raw : 0);
  return room.run(result);
}
