// The messages the page receives on its WebSocket, one JSON object each, and the mapping from
// what the chat server sends to them.
//
// From the server's lines:  {"type":"name","name":N}  {"type":"system","text":T}
//   {"type":"self","text":T}  {"type":"chat","name":N,"text":T}  {"type":"other","text":T}
// From the gateway itself:  {"type":"session","token":K,"resumed":B,"dropped":D}
//   {"type":"refused","reason":R}  {"type":"lost","reason":R}
//
// Text is passed on as the server sent it, made valid UTF-8 first: each byte that does not
// begin a valid sequence becomes U+FFFD, as the server's own decoding counts them. How control
// characters show is the page's business.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// `bytes` with every malformed byte replaced by U+FFFD; valid text is returned unchanged.
std::string toValidUtf8(std::string_view bytes);

// `validUtf8` as a JSON string literal, quotes included.
std::string jsonString(std::string_view validUtf8);

// The page message for one line from the server (`line` without its line feed). Nothing for
// an empty line: the server sends one after each system line, and it has nothing to show.
std::optional<std::string> pageMessageForLine(std::string_view line);

std::string sessionMessage(std::string_view token, bool resumed, size_t dropped);
std::string refusedMessage(std::string_view reason);
std::string lostMessage(std::string_view reason);
