// What the gateway does with an HTTP request, decided from its method, target and Host alone
// (plain logic; gateway.cpp carries it out), and the headers every response carries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_rules.h"
#include "page_assets.h"

enum class RouteKind {
  asset,             // one of the page's files
  health,            // GET /healthz
  chat,              // the WebSocket at /chat (an upgrade; anything else there is refused)
  downloads,         // /downloads/...: the listing or a file, `downloadPath` below the folder
  redirect,          // to `location`
  notFound,          // 404
  methodNotAllowed,  // 405: only GET and HEAD
  misdirected,       // 421: a Host that is not one of ours
  badRequest,        // 400: a target that is no path
};

struct Route {
  RouteKind kind = RouteKind::notFound;
  const PageAsset* asset = nullptr;
  std::string downloadPath;  // decoded, relative; empty for the listing
  std::string location;
  std::string_view query;  // after '?', for /chat
};

Route routeRequest(std::string_view method, std::string_view target, std::string_view host,
                   const HostNames& ours);

// The headers sent with every response, the WebSocket upgrade's included: a Content-Security-
// Policy that lets the page load scripts, styles and images from the gateway alone, connect
// nowhere else and be framed by nobody; no MIME sniffing; no Referer to anywhere.
const std::vector<std::pair<std::string_view, std::string_view>>& securityHeaders();

// The value of `name` in a query string ("a=1&session=abc"), as given (not decoded).
std::string_view queryValue(std::string_view query, std::string_view name);

// The downloads folder's listing as a page of its own.
std::string downloadsListingPage(const std::vector<std::string>& names);

// A Content-Disposition value that saves the file under its own name.
std::string attachmentDisposition(std::string_view name);
