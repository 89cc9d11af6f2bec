#include "options.h"

#include <charconv>
#include <optional>

#include "host_rules.h"

namespace {

std::optional<unsigned long> parseNumber(std::string_view text, unsigned long low,
                                         unsigned long high) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// "HOST", "HOST:PORT", "[v6]" or "[v6]:PORT"; a bare IPv6 address (two colons or more) is a
// host without a port.
bool parseRelay(std::string_view text, WebOptions& options) {
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else if (const size_t colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (host.empty()) return false;
  if (!port.empty()) {
    const auto value = parseNumber(port, 1, 65535);
    if (!value) return false;
    options.relayPort = static_cast<uint16_t>(*value);
  }
  options.relayHost = std::string(host);
  return true;
}

}  // namespace

ParsedWebOptions parseWebOptions(const std::vector<std::string_view>& args) {
  ParsedWebOptions parsed;
  WebOptions& o = parsed.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool known = name == "--port" || name == "--relay" || name == "--listen" ||
                       name == "--downloads" || name == "--allow-host" ||
                       name == "--max-per-address" || name == "--max-sessions";
    if (!known) {
      parsed.error = "unknown argument: " + std::string(arg);
      return parsed;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        parsed.error = std::string(name) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    const std::string_view v = *value;
    const auto bad = [&](std::string_view what) {
      parsed.error = std::string(name) + ": " + std::string(what) + ": " + std::string(v);
    };
    if (name == "--port") {
      const auto n = parseNumber(v, 1, 65535);
      if (!n) {
        bad("not a port number (1 to 65535)");
        return parsed;
      }
      o.port = static_cast<uint16_t>(*n);
    } else if (name == "--relay") {
      if (!parseRelay(v, o)) {
        bad("not HOST or HOST:PORT");
        return parsed;
      }
    } else if (name == "--listen") {
      if (v.empty()) {
        bad("empty address");
        return parsed;
      }
      o.listen = std::string(v);
    } else if (name == "--downloads") {
      if (v.empty()) {
        bad("empty folder");
        return parsed;
      }
      o.downloads = std::string(v);
    } else if (name == "--allow-host") {
      const std::string host = normalizeHostName(v);
      if (host.empty()) {
        bad("not a host name");
        return parsed;
      }
      o.allowHosts.push_back(host);
    } else {
      const auto n = parseNumber(v, 1, 1000000);
      if (!n) {
        bad("not a count (1 to 1000000)");
        return parsed;
      }
      (name == "--max-per-address" ? o.maxSessionsPerAddress : o.maxSessions) =
          static_cast<unsigned>(*n);
    }
  }
  return parsed;
}

std::string webUsageText() {
  return "Usage: quorv-web [--port N] [--relay HOST[:PORT]] [--listen ADDRESS] [--downloads DIR]\n"
         "                 [--allow-host NAME]... [--max-per-address N] [--max-sessions N]\n"
         "                 [--version] [--help]\n"
         "\n"
         "Serves the QUORV chat page on the local network and joins each browser to the chat\n"
         "server as a client of its own.\n"
         "\n"
         "  --port N            HTTP port (default 8080)\n"
         "  --relay HOST[:PORT] the chat server (default 127.0.0.1:8000)\n"
         "  --listen ADDRESS    serve on this address only (default: every address)\n"
         "  --downloads DIR     serve the files of DIR under /downloads/ (default: the folder\n"
         "                      installed with quorv-web, when there is one)\n"
         "  --allow-host NAME   also answer requests for this host name (a proxy's, say)\n"
         "  --max-per-address N chat sessions from one address (default 16)\n"
         "  --max-sessions N    chat sessions in all (default 1000)\n";
}

std::string webVersionText() { return "quorv-web " QUORV_VERSION "\n"; }
