#include "options.h"

#include <charconv>
#include <cmath>

#include "chat_version.h"
#include "update_source.h"

namespace {

// Discovery listens at least this long and at most an hour: a mistyped 0 or 1e9 is a usage
// error, not a hang or an instant failure.
constexpr double kMinWaitSeconds = 0.1;
constexpr double kMaxWaitSeconds = 3600;

bool parseSeconds(std::string_view text, std::chrono::milliseconds& out) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !std::isfinite(seconds)) return false;
  if (seconds < kMinWaitSeconds || seconds > kMaxWaitSeconds) return false;
  out = std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
  return true;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string_view>& args, const char* noColor) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  if (noColor != nullptr && noColor[0] != '\0') o.color = false;
  bool onlyOperands = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!onlyOperands && arg == "--") {
      onlyOperands = true;
    } else if (!onlyOperands && arg.size() > 1 && arg[0] == '-') {
      std::string_view name = arg;
      std::string_view value;
      bool hasValue = false;
      if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        hasValue = true;
      }
      if (name == "--update-from") {
        if (!hasValue) {
          if (i + 1 >= args.size()) {
            parsed.error = "--update-from needs the URL of a folder (http://HOST[:PORT]/PATH/)";
            return parsed;
          }
          value = args[++i];
        }
        HttpLocation unused;
        if (const Status s = parseUpdateSource(value, unused); !s.ok()) {
          parsed.error = "--update-from: " + s.error;
          return parsed;
        }
        o.updateFrom = std::string(value);
        continue;
      }
      if (name == "--wait") {
        if (!hasValue) {
          if (i + 1 >= args.size()) {
            parsed.error = "--wait needs a number of seconds";
            return parsed;
          }
          value = args[++i];
        }
        if (!parseSeconds(value, o.wait)) {
          parsed.error =
              "--wait takes seconds from 0.1 to 3600, not \"" + std::string(value) + "\"";
          return parsed;
        }
        continue;
      }
      if (hasValue) {
        parsed.error = std::string(name) + " takes no value";
        return parsed;
      }
      if (name == "--discover") {
        o.discoverOnly = true;
      } else if (name == "--update") {
        o.update = true;
      } else if (name == "--plain") {
        o.plain = true;
      } else if (name == "--new-name") {
        o.newName = true;
      } else if (name == "--no-color") {
        o.color = false;
      } else if (name == "--help" || name == "-h") {
        o.help = true;
      } else if (name == "--version") {
        o.version = true;
      } else {
        parsed.error = "unknown option " + std::string(arg);
        return parsed;
      }
    } else if (o.server.empty()) {
      if (arg.empty()) {
        parsed.error = "the server's address is empty";
        return parsed;
      }
      o.server = std::string(arg);
    } else {
      parsed.error =
          "more than one server given (\"" + o.server + "\", \"" + std::string(arg) + "\")";
      return parsed;
    }
  }
  if (o.discoverOnly && !o.server.empty()) {
    parsed.error = "--discover looks for servers: give no server address with it";
  } else if (o.discoverOnly && o.update) {
    parsed.error = "--discover and --update exclude each other";
  } else if (o.newName && (o.discoverOnly || o.update)) {
    parsed.error = "--new-name is for joining the chat: not with --discover or --update";
  }
  return parsed;
}

std::string usageText() {
  return "usage: quorv-chat [options] [SERVER]\n"
         "       quorv-chat --update [--update-from URL] [SERVER]\n"
         "Chat on a QUORV server of the local network.\n"
         "\n"
         "  SERVER             the server's host name or address (port 8000); without it the\n"
         "                     server is found by discovery\n"
         "  --discover         only look: print each server that answers, one address a line\n"
         "  --wait SECONDS     how long discovery listens for answers (default 2)\n"
         "  --plain            plain mode even on a terminal: lines from standard input are\n"
         "                     sent, lines from the server are written to standard output as\n"
         "                     they are\n"
         "  --no-color         no colors (also when NO_COLOR is set)\n"
         "  --new-name         join under a new name, kept from now on (the name comes from\n"
         "                     this computer's address and a port that quorv-chat keeps)\n"
         "  --update           only update: install a newer quorv-chat from the update source,\n"
         "                     if it offers one signed for this program, and start it\n"
         "  --update-from URL  the update source, a folder (default: the server's\n"
         "                     http://SERVER:8080/downloads/); also for /update in the chat\n"
         "  --version          print the version\n"
         "  --help             print this help\n"
         "\n"
         "Exit status: 0 after /quit, Ctrl-D, Ctrl-C or the end of input in plain mode;\n"
         "1 when no server is found, the connection fails, or plain mode loses it (interactive\n"
         "mode reconnects); 2 for a usage error. With --update: 0 when updated or already up\n"
         "to date, 1 when it failed (nothing is replaced then), 2 for a usage error.\n";
}

std::string versionText() { return "quorv-chat " + std::string(chatVersion()) + "\n"; }
