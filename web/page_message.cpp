#include "page_message.h"

#include "protocol.h"
#include "utf8.h"

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::string object(std::string_view type, std::string_view fields) {
  std::string out = "{\"type\":\"";
  out += type;
  out += '"';
  out += fields;
  out += '}';
  return out;
}

std::string field(std::string_view name, std::string_view bytes) {
  std::string out = ",\"";
  out += name;
  out += "\":";
  out += jsonString(toValidUtf8(bytes));
  return out;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (static_cast<unsigned char>(bytes[0]) < 0x80) {
      out.push_back(bytes[0]);
      bytes.remove_prefix(1);
      continue;
    }
    const DecodedCodePoint cp = decodeFirst(bytes);
    if (cp.valid) {
      out.append(bytes.substr(0, cp.length));
    } else {
      out.append(kReplacementUtf8);
    }
    bytes.remove_prefix(cp.length);
  }
  return out;
}

std::string jsonString(std::string_view validUtf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(validUtf8.size() + 2);
  out.push_back('"');
  for (char c : validUtf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::optional<std::string> pageMessageForLine(std::string_view line) {
  const ChatLine parsed = parseChatLine(line);
  switch (parsed.kind) {
    case LineKind::empty:
      return std::nullopt;
    case LineKind::username:
      return object("name", field("name", parsed.name));
    case LineKind::system:
      return object("system", field("text", parsed.text));
    case LineKind::self:
      return object("self", field("text", parsed.text));
    case LineKind::chat:
      return object("chat", field("name", parsed.name) + field("text", parsed.text));
    case LineKind::other:
      break;
  }
  return object("other", field("text", parsed.text));
}

std::string sessionMessage(std::string_view token, bool resumed, size_t dropped) {
  return object("session", field("token", token) + ",\"resumed\":" + (resumed ? "true" : "false") +
                               ",\"dropped\":" + std::to_string(dropped));
}

std::string refusedMessage(std::string_view reason) {
  return object("refused", field("reason", reason));
}

std::string lostMessage(std::string_view reason) { return object("lost", field("reason", reason)); }
