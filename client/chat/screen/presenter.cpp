#include "presenter.h"

#include <array>
#include <cstdint>

#include "safe_text.h"

namespace {

// Mid-brightness colors of the 6x6x6 cube: no near-black, near-white or grey.
constexpr std::array<int, 24> kPalette = {32,  33,  37,  38,  39,  41,  43,  70,
                                          71,  72,  99,  105, 128, 129, 130, 134,
                                          135, 136, 160, 166, 168, 170, 172, 202};

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kReverse = "\x1b[7m";

std::string colorOf(std::string_view name) {
  return "\x1b[38;5;" + std::to_string(nameColor(name)) + "m";
}

Shown chatLine(const ChatLine& line, std::string_view myName, bool color) {
  const bool mention = !myName.empty() && line.text.find(myName) != std::string_view::npos;
  Shown shown;
  shown.bell = mention;
  const std::string name = safeForTerminal(line.name);
  const std::string text = safeForTerminal(line.text);
  if (!color) {
    shown.text = (mention ? ">> " : "") + name + ": " + text;
    return shown;
  }
  shown.text = colorOf(line.name) + name + std::string(kReset) + ": ";
  if (mention) {
    shown.text += std::string(kReverse) + text + std::string(kReset);
  } else {
    shown.text += text;
  }
  return shown;
}

}  // namespace

Shown present(const ChatLine& line, std::string_view myName, bool color) {
  switch (line.kind) {
    case LineKind::username:
    case LineKind::empty:
      return {false, false, {}};
    case LineKind::system: {
      const std::string text = "* " + safeForTerminal(line.text);
      if (!color) return {true, false, text};
      return {true, false, std::string(kDim) + text + std::string(kReset)};
    }
    case LineKind::self: {
      const std::string text = safeForTerminal(line.text);
      if (!color) return {true, false, "me: " + text};
      return {true, false, std::string(kBold) + "me" + std::string(kReset) + ": " + text};
    }
    case LineKind::chat:
      return chatLine(line, myName, color);
    case LineKind::other:
      break;
  }
  return {true, false, safeForTerminal(line.text)};
}

int nameColor(std::string_view name) {
  // FNV-1a, 32 bits: the same name gets the same color in every run and on every platform.
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return kPalette[hash % kPalette.size()];
}
