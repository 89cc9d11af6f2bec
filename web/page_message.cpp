#include "page_message.h"

#include "protocol.h"
#include "utf8.h"

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends one byte below 0x80 as JSON escapes it when it must.
void appendAsciiEscaped(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (b == '"' || b == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(b));
  } else if (b < 0x20 || b == 0x7F) {
    out += "\\u00";
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  } else {
    out.push_back(static_cast<char>(b));
  }
}

bool plainAscii(unsigned char b) { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

// Appends `bytes` as the inside of a JSON string: jsonString(toValidUtf8(bytes)) without its
// quotes, in one pass and without copies, since every line the server relays goes through it.
void appendJsonText(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    size_t run = 0;
    while (run < bytes.size() && plainAscii(static_cast<unsigned char>(bytes[run]))) ++run;
    out.append(bytes.data(), run);
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b < 0x80) {
      appendAsciiEscaped(out, b);
      bytes.remove_prefix(1);
      continue;
    }
    const DecodedCodePoint cp = decodeFirst(bytes);
    out.append(cp.valid ? bytes.substr(0, cp.length) : kReplacementUtf8);
    bytes.remove_prefix(cp.length);
  }
}

// {"type":TYPE, then each field, then }: built in one string.
class MessageBuilder {
 public:
  MessageBuilder(std::string_view type, size_t textBytes) {
    out_.reserve(textBytes + 48);
    out_ += R"({"type":")";
    out_ += type;
    out_ += '"';
  }

  // A text field: the bytes made valid UTF-8 and escaped.
  MessageBuilder& text(std::string_view name, std::string_view bytes) {
    fieldName(name);
    out_ += '"';
    appendJsonText(out_, bytes);
    out_ += '"';
    return *this;
  }

  // A field whose value is JSON already (a number, true or false).
  MessageBuilder& json(std::string_view name, std::string_view value) {
    fieldName(name);
    out_ += value;
    return *this;
  }

  std::string done() {
    out_ += '}';
    return std::move(out_);
  }

 private:
  void fieldName(std::string_view name) {
    out_ += ",\"";
    out_ += name;
    out_ += "\":";
  }

  std::string out_;
};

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
  std::string out;
  out.reserve(validUtf8.size() + 2);
  out.push_back('"');
  for (char c : validUtf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      appendAsciiEscaped(out, b);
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
      return MessageBuilder("name", line.size()).text("name", parsed.name).done();
    case LineKind::system:
      return MessageBuilder("system", line.size()).text("text", parsed.text).done();
    case LineKind::self:
      return MessageBuilder("self", line.size()).text("text", parsed.text).done();
    case LineKind::chat:
      return MessageBuilder("chat", line.size())
          .text("name", parsed.name)
          .text("text", parsed.text)
          .done();
    case LineKind::other:
      break;
  }
  return MessageBuilder("other", line.size()).text("text", parsed.text).done();
}

std::string sessionMessage(std::string_view token, bool resumed, size_t dropped) {
  return MessageBuilder("session", token.size())
      .text("token", token)
      .json("resumed", resumed ? "true" : "false")
      .json("dropped", std::to_string(dropped))
      .done();
}

std::string refusedMessage(std::string_view reason) {
  return MessageBuilder("refused", reason.size()).text("reason", reason).done();
}

std::string lostMessage(std::string_view reason) {
  return MessageBuilder("lost", reason.size()).text("reason", reason).done();
}
