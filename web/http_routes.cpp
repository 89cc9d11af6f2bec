#include "http_routes.h"

#include "download_path.h"

namespace {

constexpr std::string_view kDownloads = "/downloads";

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

}  // namespace

Route routeRequest(std::string_view method, std::string_view target, std::string_view host,
                   const HostNames& ours) {
  Route route;
  if (!hostAllowed(host, ours)) {
    route.kind = RouteKind::misdirected;
    return route;
  }
  std::string_view path = target;
  if (const size_t q = target.find('?'); q != std::string_view::npos) {
    path = target.substr(0, q);
    route.query = target.substr(q + 1);
  }
  if (!path.starts_with('/')) {
    route.kind = RouteKind::badRequest;
    return route;
  }
  if (method != "GET" && method != "HEAD") {
    route.kind = RouteKind::methodNotAllowed;
    return route;
  }
  if (path == "/chat") {
    route.kind = RouteKind::chat;
  } else if (path == "/healthz") {
    route.kind = RouteKind::health;
  } else if (path == kDownloads) {
    route.kind = RouteKind::redirect;
    route.location = "/downloads/";
  } else if (path.starts_with("/downloads/")) {
    if (auto relative = decodeDownloadPath(path.substr(kDownloads.size() + 1))) {
      route.kind = RouteKind::downloads;
      route.downloadPath = std::move(*relative);
    }
  } else if (const PageAsset* asset = findPageAsset(path)) {
    route.kind = RouteKind::asset;
    route.asset = asset;
  }
  return route;
}

const std::vector<std::pair<std::string_view, std::string_view>>& securityHeaders() {
  static const std::vector<std::pair<std::string_view, std::string_view>> kHeaders = {
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  return kHeaders;
}

std::string_view queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string downloadsListingPage(const std::vector<std::string>& names) {
  std::string page =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>QUORV downloads</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n"
      "</head>\n<body class=\"listing\">\n<main>\n<h1>QUORV downloads</h1>\n";
  if (names.empty()) {
    page += "<p>Nothing to download here yet.</p>\n";
  } else {
    page += "<ul>\n";
    for (const std::string& name : names) {
      page += "<li><a href=\"/downloads/" + percentEncoded(name) + "\">" + htmlEscaped(name) +
              "</a></li>\n";
    }
    page += "</ul>\n";
  }
  page += "<p><a href=\"/\">Back to the chat</a></p>\n</main>\n</body>\n</html>\n";
  return page;
}

std::string attachmentDisposition(std::string_view name) {
  // RFC 6266: an ASCII fallback, and the exact name in RFC 5987 form.
  std::string fallback;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    fallback.push_back(b < 0x20 || b >= 0x7F || c == '"' || c == '\\' ? '_' : c);
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + percentEncoded(name);
}
