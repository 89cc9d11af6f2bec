#include "gateway.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "chat_bridge.h"
#include "connection_limits.h"
#include "console.h"
#include "console_banner.h"
#include "download_path.h"
#include "health_state.h"
#include "http_routes.h"
#include "interfaces.h"
#include "peer_key.h"
#include "request_guard.h"
#include "socket_options.h"
#include "stop_request.h"
#include "web_platform.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Requests carry no bodies here; headers beyond this are no browser's.
constexpr uint32_t kHeaderLimit = 16 * 1024;
constexpr uint64_t kBodyLimit = 4 * 1024;
// An HTTP connection that sends nothing for this long is closed.
constexpr std::chrono::seconds kHttpIdleTimeout{15};
// A new connection has this long for its first request: a browser sends it at once, and a
// connection that was opened to sit there holds a descriptor for nothing.
constexpr std::chrono::seconds kFirstRequestTimeout{5};
constexpr std::chrono::seconds kHealthProbeTimeout{3};
// /healthz without any session on the relay connects to it to see; each such probe shows in
// the room as a join and a leave, so a result is kept this long for monitors that poll.
constexpr std::chrono::seconds kHealthProbeReuse{10};
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::chrono::seconds kStopGrace{3};
// The host's addresses are read again when a request names an unknown host, at most this often.
constexpr std::chrono::seconds kHostNamesRefresh{2};

IpAddress ipAddressOf(const asio::ip::address& address) {
  IpAddress ip;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), ip.bytes.begin());
    ip.length = 4;
  } else {
    const auto bytes = address.to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), ip.bytes.begin());
    ip.length = 16;
  }
  return ip;
}

ConnectionCaps plannedCaps(const WebOptions& options) {
  ConnectionCaps wanted;
  wanted.sessions = options.maxSessions;
  return fitToDescriptors(wanted, descriptorLimit());
}

// One health probe: its own resolver, socket and timer, which its handlers share, so that none
// of them ever finds another probe's (or none) in their place.
struct HealthProbe {
  explicit HealthProbe(asio::io_context& io) : resolver(io), socket(io), timer(io) {}
  uint64_t id = 0;
  tcp::resolver resolver;
  tcp::socket socket;
  asio::steady_timer timer;
  std::string line;
};

using StringResponse = http::response<http::string_body>;

class HttpConnection;

class Gateway {
 public:
  explicit Gateway(const WebOptions& options)
      : options_(options),
        caps_(plannedCaps(options)),
        io_(1),
        signals_(io_),
        bridge_(io_, BridgeSettings{options.relayHost, options.relayPort, SessionLimits{},
                                    options.maxSessionsPerAddress, caps_.sessions}),
        stopTimer_(io_),
        httpTable_(caps_.httpPerPeer, caps_.httpConnections),
        health_(kHealthProbeReuse) {}

  int run();
  void requestStop() {
    asio::post(io_, [this] { stop(); });
  }

  // What HttpConnection needs.
  asio::io_context& io() { return io_; }
  ChatBridge& bridge() { return bridge_; }
  const WebOptions& options() const { return options_; }
  bool stopping() const { return stopping_; }
  const HostNames& hostNames(std::string_view hostHeader);
  void health(HealthState::Answer answer);
  using ConnectionId = HttpConnectionTable::Id;
  void track(ConnectionId id, HttpConnection* connection) { connections_[id] = connection; }
  void untrack(ConnectionId id) {
    connections_.erase(id);
    httpTable_.remove(id);
  }
  void waitingForRequest(ConnectionId id) { httpTable_.waiting(id, Clock::now()); }
  void busyWithRequest(ConnectionId id) { httpTable_.busy(id); }

 private:
  int openListeners();
  void accept(tcp::acceptor& acceptor);
  void admit(tcp::socket socket);
  void endProbe(HealthProbe& probe, bool ok, const std::string& reason);
  void stop();
  void refreshHostNames();
  void printBanner();

  WebOptions options_;
  ConnectionCaps caps_;
  asio::io_context io_;
  asio::signal_set signals_;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors_;
  ChatBridge bridge_;
  asio::steady_timer stopTimer_;
  HttpConnectionTable httpTable_;
  std::map<ConnectionId, HttpConnection*> connections_;
  ConnectionId lastConnectionId_ = 0;
  bool stopping_ = false;
  // Held by the standard-input watcher too, which may ask after this gateway is gone.
  std::shared_ptr<StopRequest> stopRequest_ = std::make_shared<StopRequest>();

  HostNames hostNames_;
  Clock::time_point hostNamesRead_{};

  HealthState health_;
  std::shared_ptr<HealthProbe> probe_;
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  using Id = HttpConnectionTable::Id;

  // `peer`: the peer key (peer_key.h) that the limits count it under.
  HttpConnection(Gateway& gateway, Id id, tcp::socket socket, std::string peer)
      : gateway_(gateway),
        id_(id),
        stream_(std::move(socket)),
        peer_(std::move(peer)),
        failureContext_("a request from " + peer_ + " failed") {
    gateway_.track(id_, this);
  }
  ~HttpConnection() { gateway_.untrack(id_); }

  void start() { read(); }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }
  // Dropped for a newer connection, or refused: a reset, nothing left behind in the kernel.
  void evict() { closeAbortively(stream_.socket()); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    gateway_.waitingForRequest(id_);
    stream_.expires_after(requests_ == 0 ? kFirstRequestTimeout : kHttpIdleTimeout);
    http::async_read(
        stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
          self->gateway_.busyWithRequest(self->id_);
          if (ec) {
            // A request over the limits gets a word; anything else just ends.
            if (ec == http::error::header_limit || ec == http::error::body_limit) {
              self->sendPlain(ec == http::error::header_limit
                                  ? http::status::request_header_fields_too_large
                                  : http::status::payload_too_large,
                              "Request too large.\n", false);
            }
            return;
          }
          ++self->requests_;
          self->responding_ = false;
          // The request's entry: whatever escapes its handling ends this connection alone.
          if (!runGuarded(self->failureContext_, [&] { self->handle(self->parser_->release()); })) {
            self->failed();
          }
        });
  }

  // The handling of a request failed (reported already): a 500 if no response is on its way,
  // and the connection ends.
  void failed() {
    if (responding_) return close();
    sendPlain(http::status::internal_server_error, "Internal error.\n", false);
  }

  void handle(ChatBridge::Request request) {
    if (gateway_.stopping()) return;
    const std::string_view host = request[http::field::host];
    const Route route =
        routeRequest(request.method_string(), request.target(), host, gateway_.hostNames(host));
    keepAlive_ = request.keep_alive();
    head_ = request.method() == http::verb::head;
    switch (route.kind) {
      case RouteKind::misdirected:
        return sendPlain(http::status::misdirected_request,
                         "This gateway does not answer to that host name.\n", false);
      case RouteKind::badRequest:
        return sendPlain(http::status::bad_request, "Bad request.\n", false);
      case RouteKind::methodNotAllowed:
        return sendPlain(http::status::method_not_allowed, "Only GET and HEAD here.\n", keepAlive_);
      case RouteKind::notFound:
        return sendPlain(http::status::not_found, "Not found.\n", keepAlive_);
      case RouteKind::redirect: {
        StringResponse response{http::status::moved_permanently, 11};
        response.set(http::field::location, route.location);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Moved to " + route.location + "\n";
        return send(std::move(response), keepAlive_);
      }
      case RouteKind::asset: {
        StringResponse response{http::status::ok, 11};
        response.set(http::field::content_type, route.asset->contentType);
        response.set(http::field::cache_control, "no-cache");
        response.body() = std::string(route.asset->body);
        return send(std::move(response), keepAlive_);
      }
      case RouteKind::health:
        responding_ = true;  // the answer comes from the probe
        gateway_.health([self = shared_from_this()](bool ok, const std::string& reason) {
          self->sendPlain(ok ? http::status::ok : http::status::service_unavailable,
                          ok ? "ok\n" : reason + "\n", self->keepAlive_, "no-store");
        });
        return;
      case RouteKind::downloads:
        return serveDownload(route.downloadPath);
      case RouteKind::chat:
        return upgrade(std::move(request), route.query);
    }
  }

  void upgrade(ChatBridge::Request request, std::string_view query) {
    if (!websocket::is_upgrade(request)) {
      return sendPlain(http::status::upgrade_required, "This is the chat's WebSocket.\n", false);
    }
    if (!originIsOwn(request[http::field::origin], request[http::field::host])) {
      return sendPlain(http::status::forbidden,
                       "Refused: the chat opens only from this gateway's own page.\n", false);
    }
    const std::string token(queryValue(query, "session"));
    if (std::string refusal = gateway_.bridge().admit(token, peer_); !refusal.empty()) {
      return sendPlain(http::status::service_unavailable, refusal + "\n", false);
    }
    // The WebSocket takes the connection over: no HTTP timeout from here on.
    responding_ = true;
    stream_.expires_never();
    gateway_.bridge().open(stream_.release_socket(), std::move(request), token, peer_);
  }

  void serveDownload(const std::string& relative) {
    const std::string& folder = gateway_.options().downloads;
    if (folder.empty())
      return sendPlain(http::status::not_found, "No downloads here.\n", keepAlive_);
    const std::filesystem::path root(std::u8string(folder.begin(), folder.end()));
    const ResolvedDownload found = resolveDownload(root, relative);
    if (found.kind == DownloadKind::folder) {
      StringResponse response{http::status::ok, 11};
      response.set(http::field::content_type, "text/html; charset=utf-8");
      response.set(http::field::cache_control, "no-cache");
      response.body() = downloadsListingPage(listDownloads(root));
      return send(std::move(response), keepAlive_);
    }
    if (found.kind != DownloadKind::file) {
      return sendPlain(http::status::not_found, "Not found.\n", keepAlive_);
    }
    // The file is opened in the response's own body rather than moved into it: moving Beast's
    // Windows file body makes GCC 12 warn, falsely, of a member read before it is set.
    auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, 11);
    beast::error_code ec;
    const std::u8string path = found.path.u8string();
    response->body().open(std::string(path.begin(), path.end()).c_str(), beast::file_mode::scan,
                          ec);
    if (ec) return sendPlain(http::status::not_found, "Not found.\n", keepAlive_);
    const std::u8string name = found.path.filename().u8string();
    response->set(http::field::content_type, "application/octet-stream");
    response->set(http::field::content_disposition,
                  attachmentDisposition(std::string(name.begin(), name.end())));
    finish(*response, keepAlive_);
    if (head_) {
      http::response<http::empty_body> headOnly{http::status::ok, 11};
      headOnly.base() = response->base();
      return write(std::make_shared<http::response<http::empty_body>>(std::move(headOnly)),
                   keepAlive_);
    }
    write(response, keepAlive_);
  }

  void sendPlain(http::status status, std::string text, bool keepAlive,
                 std::string_view cache = {}) {
    StringResponse response{status, 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (!cache.empty()) response.set(http::field::cache_control, cache);
    response.body() = std::move(text);
    send(std::move(response), keepAlive);
  }

  template <typename Body>
  void finish(http::response<Body>& response, bool keepAlive) {
    response.set(http::field::server, "quorv-web");
    for (const auto& [name, value] : securityHeaders()) response.set(name, value);
    response.keep_alive(keepAlive);
    response.prepare_payload();
  }

  void send(StringResponse response, bool keepAlive) {
    finish(response, keepAlive);
    if (head_) {
      // HEAD: the same headers, Content-Length included, and no body.
      http::response<http::empty_body> headOnly{response.result(), 11};
      headOnly.base() = response.base();
      return write(std::make_shared<http::response<http::empty_body>>(std::move(headOnly)),
                   keepAlive);
    }
    write(std::make_shared<StringResponse>(std::move(response)), keepAlive);
  }

  // A response goes out piece by piece, each piece with its own deadline: a download that keeps
  // moving is never cut however long it takes in all (the Windows client to a phone on a weak
  // link), while a reader that stops taking it is dropped after kHttpIdleTimeout. One deadline
  // over the whole write cut such downloads at 15 s.
  template <typename Message>
  void write(std::shared_ptr<Message> response, bool keepAlive) {
    using Serializer =
        http::serializer<false, typename Message::body_type, typename Message::fields_type>;
    writeSome(response, std::make_shared<Serializer>(*response), keepAlive);
  }

  template <typename Message, typename Serializer>
  void writeSome(std::shared_ptr<Message> response, std::shared_ptr<Serializer> serializer,
                 bool keepAlive) {
    responding_ = true;
    stream_.expires_after(kHttpIdleTimeout);
    http::async_write_some(
        stream_, *serializer,
        [self = shared_from_this(), response, serializer, keepAlive](beast::error_code ec, size_t) {
          if (ec || serializer->is_done()) return self->afterWrite(ec, keepAlive);
          self->writeSome(response, serializer, keepAlive);
        });
  }

  void afterWrite(beast::error_code ec, bool keepAlive) {
    if (ec || !keepAlive || gateway_.stopping()) {
      close();
      return;
    }
    read();
  }

  Gateway& gateway_;
  Id id_;
  beast::tcp_stream stream_;
  std::string peer_;
  std::string failureContext_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  size_t requests_ = 0;
  bool responding_ = false;  // a response (or the WebSocket) has taken the connection
  bool keepAlive_ = false;
  bool head_ = false;
};

const HostNames& Gateway::hostNames(std::string_view hostHeader) {
  const auto authority = parseAuthority(hostHeader, 80);
  const bool known = authority && hostNames_.contains(authority->host);
  if (!known && Clock::now() - hostNamesRead_ >= kHostNamesRefresh) refreshHostNames();
  return hostNames_;
}

void Gateway::refreshHostNames() {
  hostNamesRead_ = Clock::now();
  HostNames names;
  names.names.push_back("localhost");
  const std::string host = normalizeHostName(hostName());
  if (!host.empty()) {
    names.names.push_back(host);
    names.names.push_back(host + ".local");
  }
  std::vector<NetworkInterface> interfaces;
  if (listInterfaces(interfaces).ok()) {
    for (const NetworkInterface& iface : interfaces) {
      for (const InterfaceAddress& address : iface.addresses) {
        if (address.ip.length != 0) names.names.push_back(normalizeHostName(formatIp(address.ip)));
      }
    }
  }
  // Loopback is always ours, even where the system lists no loopback interface (Wine).
  names.names.push_back("127.0.0.1");
  names.names.push_back("::1");
  if (!options_.listen.empty()) names.names.push_back(normalizeHostName(options_.listen));
  for (const std::string& name : options_.allowHosts) names.names.push_back(name);
  hostNames_ = std::move(names);
}

void Gateway::health(HealthState::Answer answer) {
  if (bridge_.anyRelayConnected()) return answer(true, {});
  // Made before the request is counted as waiting, so that nothing can fail between the two.
  auto probe = std::make_shared<HealthProbe>(io_);
  if (health_.ask(std::move(answer), Clock::now()) != HealthState::Next::probe) return;
  probe->id = health_.probeId();
  probe_ = probe;
  probe->timer.expires_after(kHealthProbeTimeout);
  probe->timer.async_wait([this, probe](beast::error_code ec) {
    if (!ec) endProbe(*probe, false, "did not answer within 3 s");
  });
  probe->resolver.async_resolve(
      options_.relayHost, std::to_string(options_.relayPort),
      [this, probe](beast::error_code ec, tcp::resolver::results_type results) {
        // Each step goes on only while its probe runs: the timer may have ended it in the very
        // turn in which this step completed.
        if (!health_.running(probe->id)) return;
        if (ec) return endProbe(*probe, false, "can't be found: " + ec.message());
        asio::async_connect(
            probe->socket, results, [this, probe](beast::error_code ec2, const tcp::endpoint&) {
              if (!health_.running(probe->id)) return;
              if (ec2)
                return endProbe(*probe, false, "does not accept connections: " + ec2.message());
              // Healthy once it has named the connection, as it names every client; closing
              // before that only makes the server's join announcement fail.
              asio::async_read_until(
                  probe->socket, asio::dynamic_buffer(probe->line, 1024), '\n',
                  [this, probe](beast::error_code ec3, size_t) {
                    if (!health_.running(probe->id)) return;
                    endProbe(*probe, !ec3,
                             ec3 ? "closed the connection: " + ec3.message() : std::string());
                  });
            });
      });
}

void Gateway::endProbe(HealthProbe& probe, bool ok, const std::string& reason) {
  if (!health_.running(probe.id)) return;
  probe.timer.cancel();
  probe.resolver.cancel();
  beast::error_code ignored;
  probe.socket.shutdown(tcp::socket::shutdown_both, ignored);
  probe.socket.close(ignored);
  if (probe_.get() == &probe) probe_.reset();
  const std::string relay = options_.relayHost + ":" + std::to_string(options_.relayPort);
  health_.finish(probe.id, ok, ok ? std::string() : "the chat server at " + relay + " " + reason,
                 Clock::now());
}

int Gateway::openListeners() {
  const auto failed = [&](const beast::error_code& ec, std::string_view what) {
    const std::string where = options_.listen.empty() ? "" : options_.listen;
    // Windows answers WSAEACCES when another program holds the port for its exclusive use; on
    // Linux EACCES is a privileged port, no program's doing.
#ifdef _WIN32
    const bool taken = ec == asio::error::address_in_use || ec == asio::error::access_denied;
#else
    const bool taken = ec == asio::error::address_in_use;
#endif
    if (taken || ec == asio::error::access_denied) {
      printLine("Failed to start quorv-web: listen tcp " + where + ":" +
                    std::to_string(options_.port) + ": " + ec.message() +
                    " (another program holds the port: stop it, or choose another with --port)",
                ConsoleStream::err);
      return taken ? kExitPortTaken : kExitStartFailed;
    }
    printLine("Failed to start quorv-web: " + std::string(what) + " " + where + ":" +
                  std::to_string(options_.port) + ": " + ec.message(),
              ConsoleStream::err);
    return kExitStartFailed;
  };
  std::vector<tcp::endpoint> endpoints;
  if (options_.listen.empty()) {
    endpoints.emplace_back(asio::ip::address_v6::any(), options_.port);
  } else {
    std::string text = options_.listen;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
      text = text.substr(1, text.size() - 2);
    beast::error_code ec;
    const auto address = asio::ip::make_address(text, ec);
    if (ec) {
      printLine(
          "Failed to start quorv-web: --listen " + options_.listen +
              " is not an IP address of this machine (give one, e.g. 0.0.0.0 or 192.168.1.20)",
          ConsoleStream::err);
      return kExitStartFailed;
    }
    endpoints.emplace_back(address, options_.port);
  }
  for (tcp::endpoint endpoint : endpoints) {
    auto acceptor = std::make_unique<tcp::acceptor>(io_);
    beast::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (ec && options_.listen.empty()) {
      // A host without IPv6: IPv4 alone.
      endpoint = tcp::endpoint(asio::ip::address_v4::any(), options_.port);
      ec = {};
      acceptor->open(endpoint.protocol(), ec);
    }
    if (ec) return failed(ec, "socket");
    if (endpoint.protocol() == tcp::v6() && endpoint.address().is_unspecified()) {
      acceptor->set_option(asio::ip::v6_only(false), ec);
    }
#ifndef _WIN32
    // Restarting while old connections linger in TIME_WAIT. Not on Windows, where
    // SO_REUSEADDR would let this socket take a port another program is serving on.
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    acceptor->bind(endpoint, ec);
    if (ec) return failed(ec, "listen tcp");
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failed(ec, "listen tcp");
    acceptors_.push_back(std::move(acceptor));
  }
  return 0;
}

void Gateway::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (ec) {
      // Out of descriptors or memory: accepting again at once would only spin.
      auto pause = std::make_shared<asio::steady_timer>(io_, kAcceptPause);
      pause->async_wait([this, &acceptor, pause](beast::error_code) {
        if (!stopping_) accept(acceptor);
      });
      return;
    }
    // A connection's entry: a failure here loses this connection, never the accepting.
    runGuarded("a new connection failed", [&] { admit(std::move(socket)); });
    accept(acceptor);
  });
}

void Gateway::admit(tcp::socket socket) {
  beast::error_code peerError;
  const tcp::endpoint peer = socket.remote_endpoint(peerError);
  if (peerError) return;
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  limitSocketBuffers(socket);
  const ConnectionId id = ++lastConnectionId_;
  const std::string key = peerKey(ipAddressOf(peer.address()));
  auto connection = std::make_shared<HttpConnection>(*this, id, std::move(socket), key);
  const HttpConnectionTable::Admission admission = httpTable_.admit(id, key, Clock::now());
  if (admission.evicted) {
    if (const auto it = connections_.find(*admission.evicted); it != connections_.end()) {
      it->second->evict();
    }
  }
  if (!admission.admitted) return connection->evict();
  connection->start();
}

void Gateway::printBanner() {
  printLine("QUORV web gateway running on port " + std::to_string(options_.port) +
            ", chatting through " + options_.relayHost + ":" + std::to_string(options_.relayPort));
  std::vector<NetworkInterface> interfaces;
  (void)listInterfaces(interfaces);
  const std::vector<std::string> urls =
      lanUrls(interfaces, hostName(), options_.port, options_.listen);
  for (const std::string& url : urls) printLine(url);
  if (!urls.empty() && standardOutputIsTerminal()) {
    const std::string qr = qrCodeText(urls.front());
    if (!qr.empty()) consoleWrite(ConsoleStream::out, qr);
  }
}

void Gateway::stop() {
  if (stopping_) return;
  stopping_ = true;
  signals_.cancel();
  for (auto& acceptor : acceptors_) {
    beast::error_code ignored;
    acceptor->close(ignored);
  }
  for (const auto& [id, connection] : std::map(connections_)) connection->close();
  if (probe_) {
    probe_->timer.cancel();
    probe_->resolver.cancel();
    beast::error_code ignored;
    probe_->socket.close(ignored);
    probe_.reset();
  }
  health_.abandon();
  bridge_.stop();
  // Pages that don't answer the close in time are not waited for.
  stopTimer_.expires_after(kStopGrace);
  stopTimer_.async_wait([this](beast::error_code ec) {
    if (!ec) io_.stop();
  });
}

int Gateway::run() {
  refreshHostNames();
  if (const int status = openListeners(); status != 0) return status;
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  signals_.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
  stopRequest_->connect([this] { requestStop(); });
  watchStandardInputForStop([request = stopRequest_] { request->request(); });
  printBanner();
  if (caps_.sessions < options_.maxSessions ||
      caps_.httpConnections < ConnectionCaps{}.httpConnections) {
    printLine("At most " + std::to_string(caps_.sessions) + " chat sessions and " +
              std::to_string(caps_.httpConnections) +
              " HTTP connections: the limit on open files is " + std::to_string(descriptorLimit()) +
              " (raise it to serve more)");
  }
  for (auto& acceptor : acceptors_) accept(*acceptor);
  // The I/O thread's entry: a failure that escapes a handler is reported, and the gateway
  // serves on (the connection whose handler it was has lost its last owner and closes).
  runIoReporting("a failure while serving", [this] { io_.run(); });
  // From here on a stop asked from another thread reaches nobody: requestStop() posts to io_,
  // which no longer runs, and would not be there once this gateway is gone.
  stopRequest_->disconnect();
  printLine("QUORV web gateway stopped");
  return 0;
}

}  // namespace

int runGateway(const WebOptions& options) {
  Gateway gateway(options);
  return gateway.run();
}
