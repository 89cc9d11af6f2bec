/*
 * Turns the webload command line into a WebLoadOptions. parseWebLoadOptions reads the arguments in
 * name/value pairs and fills the matching field. Numbers go through parseNumber, which needs the
 * whole text to be a number; the --idle list goes through parseCounts. It then checks the sender
 * counts against the client counts, except on an idle run. Failures come back as a Status that
 * names the option and the bad value, and kWebLoadUsage is the text printed next to them.
 */
#include "webload_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

const char* const kWebLoadUsage =
    "usage: webload [--pages N] [--raw R] [--page-senders K] [--raw-senders K] [--rate L]\n"
    "               [--duration S] [--line-bytes B] [--web ADDRESS] [--web-port P]\n"
    "               [--first-source ADDRESS] [--relay-port P] [--web-pid PID]\n"
    "               [--server-pid PID] [--timeout S] [--connect-window W] [--seed N]\n"
    "       webload --idle N1,N2,... [the same options]\n"
    "       N pages (WebSocket sessions of quorv-web at ADDRESS:P, each from an address of its\n"
    "       own from --first-source on) and R raw TCP clients (of the chat server on\n"
    "       127.0.0.1:P) in one room; K of each send L lines/s in all for S seconds.\n"
    "       --idle: pages only, quorv-web's memory at each count of idle pages.\n";

namespace {

// std::from_chars must use up the whole text, so "12x" and "" both fail. A value outside T's range
// also fails, so "70000" is rejected for a uint16_t port, and a minus sign is rejected for an
// unsigned T.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

// Splits on commas, and each piece must be a positive number, so "5,,10", a trailing comma and "0"
// all fail. The values come back sorted in ascending order with duplicates kept, so "400,100,200"
// gives 100, 200, 400.
bool parseCounts(std::string_view text, std::vector<size_t>& values) {
  values.clear();
  while (true) {
    const size_t comma = text.find(',');
    size_t value = 0;
    if (!parseNumber(text.substr(0, comma), value) || value == 0) return false;
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  std::sort(values.begin(), values.end());
  return true;
}

}  // namespace

Status parseWebLoadOptions(int argc, char** argv, WebLoadOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // Every option takes a value, so an option in last place fails before its name is even
    // checked; a lone --help is handled by main before this function is called.
    if (i + 1 >= argc) return Status::failure("missing value after " + std::string(name));
    const std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--pages")
      ok = parseNumber(value, options.pages);
    else if (name == "--raw")
      ok = parseNumber(value, options.raw);
    else if (name == "--page-senders")
      ok = parseNumber(value, options.pageSenders);
    else if (name == "--raw-senders")
      ok = parseNumber(value, options.rawSenders);
    else if (name == "--rate")
      ok = parseNumber(value, options.rate) && options.rate > 0;
    else if (name == "--duration")
      ok = parseNumber(value, options.duration) && options.duration > 0;
    else if (name == "--line-bytes")
      ok = parseNumber(value, options.lineBytes);
    else if (name == "--web")
      options.webAddress = std::string(value);
    else if (name == "--web-port")
      ok = parseNumber(value, options.webPort);
    else if (name == "--first-source")
      options.firstSource = std::string(value);
    else if (name == "--relay-port")
      ok = parseNumber(value, options.relayPort);
    else if (name == "--idle")
      ok = parseCounts(value, options.idle);
    else if (name == "--web-pid")
      ok = parseNumber(value, options.webPid);
    else if (name == "--server-pid")
      ok = parseNumber(value, options.serverPid);
    else if (name == "--timeout")
      ok = parseNumber(value, options.timeout) && options.timeout > 0;
    else if (name == "--connect-window")
      ok = parseNumber(value, options.connectWindow) && options.connectWindow > 0;
    else if (name == "--seed")
      ok = parseNumber(value, options.seed);
    else
      return Status::failure("unknown option " + std::string(name));
    if (!ok)
      return Status::failure("bad value for " + std::string(name) + ": " + std::string(value));
  }
  // The sender checks apply only to a traffic run. On an idle run the default 5 page senders are
  // ignored, so "--idle 100 --pages 0" passes, while the same values without --idle fail with
  // "more senders than clients".
  if (options.idle.empty()) {
    if (options.pageSenders > options.pages || options.rawSenders > options.raw) {
      return Status::failure("more senders than clients");
    }
    // A traffic run needs at least one sender of either kind, but it may have only page senders or
    // only raw senders.
    if (options.pageSenders + options.rawSenders == 0) return Status::failure("no senders");
  }
  return Status::success();
}
