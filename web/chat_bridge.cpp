#include "chat_bridge.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "http_routes.h"
#include "page_message.h"
#include "protocol.h"
#include "request_guard.h"
#include "socket_options.h"
#include "sodium.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds kRelayConnectTimeout{5};
// The server relays lines of up to kMaxLineBytes behind a name; anything much longer is not
// the chat server speaking.
constexpr size_t kMaxRelayLine = kMaxLineBytes + 4096;
// A page message over kMaxLineBytes is refused with a word to the page; one beyond this never
// reaches memory whole: Beast ends the WebSocket (1009, "message too big").
constexpr size_t kMaxPageMessage = 2 * kMaxLineBytes;
constexpr std::chrono::seconds kHandshakeTimeout{10};
// A browser that answers no ping within this is gone (a phone whose network went away
// without a word): its session is held from then on.
constexpr std::chrono::seconds kIdleTimeout{30};
// A read buffer that grew for a long line is given back once it is this much larger than
// what it holds.
constexpr size_t kKeepBufferBytes = 16 * 1024;
// What one read from the chat server asks for: a busy room's lines, a few of them at once.
constexpr size_t kRelayReadBytes = 1024;

// Whoever holds a session's token takes the session over: 128 bits from the system's random
// source (libsodium's randombytes_buf, which needs no sodium_init), 32 hex digits.
std::string newToken() {
  unsigned char random[16];
  randombytes_buf(random, sizeof random);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : random) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xF]);
  }
  return token;
}

std::string withThousands(size_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<size_t>(i), ",");
  }
  return digits;
}

}  // namespace

// One browser's WebSocket while it is attached to a session.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  explicit PageLink(tcp::socket socket) : ws_(std::move(socket)) {}

  template <typename Handler>
  void handshake(ChatBridge::Request request, Handler onDone) {
    ws_.set_option(websocket::stream_base::timeout{kHandshakeTimeout, kIdleTimeout, true});
    // Every response of the handshake, Beast's own refusals (400, 426) included, carries what
    // the gateway's other responses do, and no version: Beast would name itself and its own.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "quorv-web");
      for (const auto& [name, value] : securityHeaders()) response.set(name, value);
      if (response.result() != http::status::switching_protocols) {
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
      }
    }));
    ws_.read_message_max(kMaxPageMessage);
    ws_.text(true);
    request_ = std::move(request);
    ws_.async_accept(request_, [self = shared_from_this(), onDone](beast::error_code ec) {
      self->request_ = {};
      // From here on the socket closes with a reset unless sendClose() says otherwise: Beast
      // closes it by itself when a page answers no ping, and a page that stopped reading would
      // leave an orphan with its unsent data behind.
      if (!ec) setResetOnClose(self->ws_.next_layer(), true);
      onDone(ec);
    });
  }

  void bind(std::weak_ptr<ChatSession> session) { session_ = std::move(session); }
  void startReading() { read(); }

  // Sends the session's next queued message, if none is on its way.
  void kick();

  // Closes with a close frame once what is being written is out; nothing more is sent.
  void close(websocket::close_code code) {
    if (closing_) return;
    closing_ = true;
    closeCode_ = code;
    if (!writing_) sendClose();
  }

  // Drops the connection at once (a browser that stopped reading, a session taken over): a
  // reset, so that the kernel frees at once whatever it still had for that browser.
  void abort() {
    closing_ = true;
    closeAbortively(ws_.next_layer());
  }

  // The handshake was refused (Beast has written why): the refusal must still arrive.
  void closeRefused() {
    closing_ = true;
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
    ws_.next_layer().close(ignored);
  }

 private:
  void read();
  // A close that the page should see whole (nothing else was on its way to it): the TCP
  // connection ends the ordinary way after the close handshake.
  void sendClose() {
    setResetOnClose(ws_.next_layer(), false);
    ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) { self->abort(); });
  }

  // On the socket itself: the WebSocket keeps its own time limits (handshake, pings).
  websocket::stream<tcp::socket> ws_;
  ChatBridge::Request request_;
  beast::flat_buffer in_;
  std::string out_;
  std::weak_ptr<ChatSession> session_;
  bool writing_ = false;
  bool closing_ = false;
  websocket::close_code closeCode_ = websocket::close_code::normal;
};

class ChatSession : public std::enable_shared_from_this<ChatSession> {
 public:
  ChatSession(ChatBridge& bridge, std::string token, std::string address)
      : bridge_(bridge),
        token_(std::move(token)),
        address_(std::move(address)),
        state_(bridge.settings_.limits, &bridge.budget_),
        resolver_(bridge.io_),
        relay_(bridge.io_),
        connectTimer_(bridge.io_),
        holdTimer_(bridge.io_) {}

  const std::string& token() const { return token_; }
  bool relayUp() const { return relayUp_; }
  SessionState& state() { return state_; }
  bool isCurrent(const PageLink* link) const { return link_.get() == link; }
  bool closeWhenFlushed() const { return closeWhenFlushed_; }

  void startRelay() {
    resolver_.async_resolve(
        bridge_.settings_.relayHost, std::to_string(bridge_.settings_.relayPort),
        [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
          if (self->ended_) return;
          if (ec) {
            self->relayLost(self->relayName() + " can't be found: " + ec.message());
            return;
          }
          self->connectTimer_.expires_after(kRelayConnectTimeout);
          self->connectTimer_.async_wait([self](beast::error_code ec2) {
            if (ec2 || self->relayUp_ || self->ended_) return;
            self->connectTimedOut_ = true;
            beast::error_code ignored;
            self->relay_.close(ignored);
          });
          asio::async_connect(self->relay_, results,
                              [self](beast::error_code ec2, const tcp::endpoint&) {
                                self->connectTimer_.cancel();
                                if (self->ended_) return;
                                if (ec2) {
                                  if (self->connectTimedOut_) ec2 = beast::error::timeout;
                                  self->relayLost("the chat server at " + self->relayName() +
                                                  " can't be reached: " + ec2.message());
                                  return;
                                }
                                beast::error_code ignored;
                                self->relay_.set_option(tcp::no_delay(true), ignored);
                                self->relayUp_ = true;
                                self->readRelay();
                                self->writeRelay();
                              });
        });
  }

  void attach(std::shared_ptr<PageLink> link, bool resumed) {
    if (link_) dropLink();
    holdTimer_.cancel();
    const size_t dropped = state_.attach();
    // The page hears first which session it has, then its name, then what it missed.
    if (!nameMessage_.empty()) state_.pushFront(nameMessage_);
    state_.pushFront(sessionMessage(token_, resumed, dropped));
    link_ = std::move(link);
    link_->bind(weak_from_this());
    link_->startReading();
    link_->kick();
  }

  // A message from the page: one chat line.
  void fromPage(std::string text, std::function<void()> readNext) {
    if (!relayUp_) {
      deliver(refusedMessage("Not sent: not connected to the chat server."));
      readNext();
      return;
    }
    for (char& c : text) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    if (text.size() > kMaxLineBytes) {
      deliver(refusedMessage("Not sent: the message is " + withThousands(text.size()) +
                             " bytes, over the limit of " + withThousands(kMaxLineBytes) + "."));
      readNext();
      return;
    }
    text.push_back('\n');
    relayOut_.push_back({std::move(text), std::move(readNext)});
    writeRelay();
  }

  void linkFailed(PageLink* link) {
    if (!isCurrent(link)) return;
    link_ = nullptr;
    if (closeWhenFlushed_ || !relayUp_) {
      end();
      return;
    }
    hold();
  }

  // Gives up at least `bytes` of what it holds for its page, the oldest first: the queue budget
  // is exceeded and this session's queue is the largest. An attached page is dropped first (as
  // one that let 1 MiB wait) and hears of the loss when it resumes.
  void giveWay(size_t bytes) {
    if (link_) {
      dropLink();
      if (closeWhenFlushed_) {
        end();
        return;
      }
      hold();
    }
    state_.giveWay(bytes);
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    relayUp_ = false;
    holdTimer_.cancel();
    connectTimer_.cancel();
    resolver_.cancel();
    beast::error_code ignored;
    relay_.shutdown(tcp::socket::shutdown_both, ignored);
    relay_.close(ignored);
    if (link_) {
      link_->close(websocket::close_code::normal);
      link_ = nullptr;
    }
    relayOut_.clear();
    state_.clear();
    bridge_.forget(token_, address_);
  }

  // The gateway stops: the page is told, the relay connection closed.
  void stop() {
    if (link_) link_->close(websocket::close_code::going_away);
    link_ = nullptr;
    end();
  }

 private:
  std::string relayName() const {
    const std::string& host = bridge_.settings_.relayHost;
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(bridge_.settings_.relayPort);
  }

  void deliver(std::string message) {
    if (!state_.push(std::move(message))) {
      // The browser let 1 MiB wait: it is dropped, the session held as for a lost WebSocket.
      dropLink();
      if (closeWhenFlushed_) {
        end();
      } else {
        hold();
      }
      return;
    }
    if (bridge_.budget_.exceeded()) bridge_.relieveQueues();
    if (link_) link_->kick();
  }

  void dropLink() {
    if (!link_) return;
    link_->abort();
    link_ = nullptr;
  }

  void hold() {
    state_.detach(Clock::now());
    holdTimer_.expires_at(state_.expiry());
    holdTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->ended_ && !self->link_) self->end();
    });
  }

  // Reads what the chat server sent, behind the unfinished line kept in relayIn_, and hands on
  // every line it completes: in a busy room one read often brings several.
  void readRelay() {
    const size_t kept = relayIn_.size();
    relayIn_.resize(kept + kRelayReadBytes);
    relay_.async_read_some(
        asio::buffer(relayIn_.data() + kept, kRelayReadBytes),
        [self = shared_from_this(), kept](beast::error_code ec, size_t got) {
          if (self->ended_) return;
          self->relayIn_.resize(kept + got);
          if (ec) {
            self->relayLost(ec == asio::error::eof
                                ? "the chat server closed the connection"
                                : "the connection to the chat server failed: " + ec.message());
            return;
          }
          if (!self->onRelayData(kept)) return;
          if (self->relayIn_.capacity() > kKeepBufferBytes &&
              self->relayIn_.size() < kKeepBufferBytes) {
            self->relayIn_.shrink_to_fit();
          }
          self->readRelay();
        });
  }

  // Hands on each line completed in relayIn_ (whose first `kept` bytes hold no line feed) and
  // keeps the unfinished rest. False when the session is over.
  bool onRelayData(size_t kept) {
    const std::string_view data = relayIn_;
    size_t start = 0;
    for (size_t end = data.find('\n', kept); end != std::string_view::npos;
         end = data.find('\n', start)) {
      if (end - start >= kMaxRelayLine) return overLimit();
      onRelayLine(data.substr(start, end - start));
      if (ended_) return false;
      start = end + 1;
    }
    relayIn_.erase(0, start);
    return relayIn_.size() < kMaxRelayLine || overLimit();
  }

  bool overLimit() {
    relayLost("a line from the chat server was over the limit");
    return false;
  }

  void onRelayLine(std::string_view line) {
    std::optional<std::string> message = pageMessageForLine(line);
    if (!message) return;
    if (parseChatLine(line).kind == LineKind::username) nameMessage_ = *message;
    deliver(std::move(*message));
  }

  void writeRelay() {
    if (relayWriting_ || !relayUp_ || relayOut_.empty()) return;
    relayWriting_ = true;
    asio::async_write(
        relay_, asio::buffer(relayOut_.front().line),
        [self = shared_from_this()](beast::error_code ec, size_t) {
          self->relayWriting_ = false;
          if (self->ended_) return;
          if (ec) {
            self->relayLost("the connection to the chat server failed: " + ec.message());
            return;
          }
          std::function<void()> readNext = std::move(self->relayOut_.front().next);
          self->relayOut_.pop_front();
          readNext();
          self->writeRelay();
        });
  }

  void relayLost(const std::string& reason) {
    relayUp_ = false;
    beast::error_code ignored;
    relay_.shutdown(tcp::socket::shutdown_both, ignored);
    relay_.close(ignored);
    if (!link_) {
      end();
      return;
    }
    // The page hears why, after whatever it has not yet seen, and then the WebSocket closes.
    closeWhenFlushed_ = true;
    deliver(lostMessage(reason));
  }

  struct PendingLine {
    std::string line;
    std::function<void()> next;
  };

  ChatBridge& bridge_;
  std::string token_;
  std::string address_;
  SessionState state_;
  tcp::resolver resolver_;
  tcp::socket relay_;
  asio::steady_timer connectTimer_;
  asio::steady_timer holdTimer_;
  std::shared_ptr<PageLink> link_;
  std::string relayIn_;
  std::deque<PendingLine> relayOut_;
  std::string nameMessage_;
  bool relayUp_ = false;
  bool relayWriting_ = false;
  bool connectTimedOut_ = false;
  bool closeWhenFlushed_ = false;
  bool ended_ = false;
};

void PageLink::kick() {
  if (writing_ || closing_) return;
  const auto session = session_.lock();
  if (!session || !session->isCurrent(this)) return;
  const std::string* next = session->state().front();
  if (next == nullptr) {
    if (session->closeWhenFlushed()) close(websocket::close_code::normal);
    return;
  }
  out_ = *next;
  writing_ = true;
  ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
    self->writing_ = false;
    const auto owner = self->session_.lock();
    if (ec) {
      if (owner) owner->linkFailed(self.get());
      return;
    }
    if (self->closing_) {
      self->sendClose();
      return;
    }
    if (!owner || !owner->isCurrent(self.get())) return;
    owner->state().sent();
    if (self->out_.capacity() > kKeepBufferBytes) std::string().swap(self->out_);
    self->kick();
  });
}

void PageLink::read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
    const auto session = self->session_.lock();
    if (ec) {
      if (session) session->linkFailed(self.get());
      return;
    }
    std::string text = beast::buffers_to_string(self->in_.data());
    self->in_.consume(self->in_.size());
    if (self->in_.capacity() > kKeepBufferBytes) self->in_.shrink_to_fit();
    if (!session || !session->isCurrent(self.get())) return;
    if (!self->ws_.got_text()) {
      self->read();
      return;
    }
    // A message's entry: whatever escapes its handling ends this page's connection alone.
    if (!runGuarded("a message from a page failed",
                    [&] { session->fromPage(std::move(text), [self] { self->read(); }); })) {
      self->abort();
    }
  });
}

ChatBridge::ChatBridge(asio::io_context& io, BridgeSettings settings)
    : io_(io),
      settings_(std::move(settings)),
      counter_(settings_.maxPerAddress, settings_.maxSessions),
      budget_(settings_.queueBudgetBytes) {}

ChatBridge::~ChatBridge() = default;

std::string ChatBridge::admit(const std::string& token, const std::string& address) const {
  if (stopping_) return "The gateway is stopping.";
  if (!token.empty() && sessions_.count(token) != 0) return {};
  SessionCounter probe = counter_;
  switch (probe.tryAdd(address)) {
    case SessionCounter::Verdict::admitted:
      return {};
    case SessionCounter::Verdict::addressFull:
      return "Too many chat sessions from your address (at most " +
             std::to_string(settings_.maxPerAddress) + "): close another tab first.";
    case SessionCounter::Verdict::gatewayFull:
      break;
  }
  return "The gateway has as many chat sessions as it takes (" +
         std::to_string(settings_.maxSessions) + "): try again later.";
}

void ChatBridge::open(tcp::socket socket, Request request, const std::string& token,
                      const std::string& address) {
  auto link = std::make_shared<PageLink>(std::move(socket));
  link->handshake(std::move(request), [this, link, token, address](beast::error_code ec) {
    if (ec) {
      link->closeRefused();
      return;
    }
    if (stopping_) {
      link->abort();
      return;
    }
    if (const auto it = sessions_.find(token); !token.empty() && it != sessions_.end()) {
      const std::shared_ptr<ChatSession> session = it->second;
      session->attach(link, true);
      return;
    }
    // Counted only now: the handshake may have taken a while, and others may have come.
    if (counter_.tryAdd(address) != SessionCounter::Verdict::admitted) {
      link->abort();
      return;
    }
    auto session = std::make_shared<ChatSession>(*this, newToken(), address);
    sessions_.emplace(session->token(), session);
    session->attach(link, false);
    session->startRelay();
  });
}

bool ChatBridge::anyRelayConnected() const {
  for (const auto& [token, session] : sessions_) {
    if (session->relayUp()) return true;
  }
  return false;
}

void ChatBridge::stop() {
  stopping_ = true;
  // end() removes each session from the map: walk a copy.
  const auto sessions = sessions_;
  for (const auto& [token, session] : sessions) session->stop();
}

void ChatBridge::forget(const std::string& token, const std::string& address) {
  if (sessions_.erase(token) != 0) counter_.remove(address);
}

void ChatBridge::relieveQueues() {
  // Giving way ends sessions and drops pages, whose ends come back here through deliver().
  if (relieving_ || !budget_.exceeded()) return;
  relieving_ = true;
  // Copies, kept alive while they give way (which may end them and drop them from the map).
  std::vector<std::shared_ptr<ChatSession>> sessions;
  sessions.reserve(sessions_.size());
  for (const auto& [token, session] : sessions_) sessions.push_back(session);
  relieveLargest(
      budget_, sessions,
      [](const std::shared_ptr<ChatSession>& session) -> const SessionState& {
        return session->state();
      },
      [](const std::shared_ptr<ChatSession>& session, size_t bytes) { session->giveWay(bytes); });
  relieving_ = false;
}
