// The chat sessions: each browser's WebSocket bridged to a TCP connection of its own to the
// chat server, kept for a while when the browser goes away (see session_state.h).
//
// Everything runs on the gateway's one I/O thread: no locks. A session outlives its page link;
// a link that comes back with the session's token takes the session again.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "session_limits.h"
#include "session_state.h"

struct BridgeSettings {
  std::string relayHost;
  uint16_t relayPort = 0;
  SessionLimits limits;
  size_t maxPerAddress = 16;  // sessions from one peer (peer_key.h)
  size_t maxSessions = 1000;
  // The bytes queued for pages in all sessions together (session_state.h): past it, the
  // largest queues give way.
  size_t queueBudgetBytes = 64 * 1024 * 1024;
};

class ChatSession;

class ChatBridge {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  ChatBridge(boost::asio::io_context& io, BridgeSettings settings);
  ~ChatBridge();

  // Whether a WebSocket from `address` (a peer key, peer_key.h) with the (possibly empty) resume
  // `token` may open: a held session's token always may; a new session needs room under both
  // limits. Empty when it may, else the refusal's text for the page.
  std::string admit(const std::string& token, const std::string& address) const;

  // Completes the WebSocket handshake for `request` (already checked: Host, Origin, admit) and
  // attaches the page to the session of `token` or to a new one.
  void open(boost::asio::ip::tcp::socket socket, Request request, const std::string& token,
            const std::string& address);

  // Whether any session holds a live connection to the chat server.
  bool anyRelayConnected() const;

  // Ends every session: each page is told the gateway is going away, each relay connection
  // closed (the chat server announces the leave).
  void stop();

  size_t sessionCount() const { return sessions_.size(); }

 private:
  friend class ChatSession;
  void forget(const std::string& token, const std::string& address);
  // The queue budget is exceeded: the sessions with the largest queues give way until it is not.
  void relieveQueues();

  boost::asio::io_context& io_;
  BridgeSettings settings_;
  SessionCounter counter_;
  QueueBudget budget_;
  bool relieving_ = false;
  std::map<std::string, std::shared_ptr<ChatSession>> sessions_;
  bool stopping_ = false;
};
