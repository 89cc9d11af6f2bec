// The chat protocol, as every program speaks it: the ports, the discovery word, the line tags,
// the alphabet of user names, the longest line, and the kinds of line a client receives.
//
// On TCP port 8000 the server sends "[USERNAME]name" first, then "[SYSTEM]text" lines (each
// followed by an empty line), "[SELF]message" for a client's own line and "name|message" for
// everybody else's; a client sends plain lines. Discovery: "DISCOVER" to UDP port 9000, the
// answer (an IPv4 address as text) to UDP port 9001 of the asker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint16_t kChatPort = 8000;
inline constexpr uint16_t kDiscoveryPort = 9000;  // the server listens for requests here
inline constexpr uint16_t kAnswerPort = 9001;     // and answers to this port of the asker
inline constexpr std::string_view kDiscoverRequest = "DISCOVER";

inline constexpr std::string_view kUsernameTag = "[USERNAME]";
inline constexpr std::string_view kSystemTag = "[SYSTEM]";
inline constexpr std::string_view kSelfTag = "[SELF]";
inline constexpr char kNameBar = '|';

// The longest line the server relays whole, not counting its line feed.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// A user name: one of these emoji, one of these symbols (Greek letters and the nabla sign),
// '_' and four upper-case hexadecimal digits. Only the server makes names; a name always
// begins with one of the emoji, so no text that a client sends can pass for another's line.
inline constexpr std::array<std::string_view, 8> kNameEmoji = {
    "\U0001F9EC", "\u26A1",     "\U0001F6F8", "\U0001F9E0",
    "\U0001F680", "\U0001F47E", "\U0001F4BB", "\U0001F310"};
inline constexpr std::array<std::string_view, 8> kNameSymbols = {
    "\u039E", "\u03BB", "\u03A9", "\u03C8", "\u03A3", "\u2207", "\u03C0", "\u03B4"};

enum class LineKind { username, system, self, chat, empty, other };

struct ChatLine {
  LineKind kind = LineKind::other;
  std::string_view name;  // username: the announced name; chat: the sender's name
  std::string_view text;  // system: after "[SYSTEM]"; self and chat: the message; other: all
};

// What a line received from the server is. `line` is without its line feed; the views point
// into it.
ChatLine parseChatLine(std::string_view line);
