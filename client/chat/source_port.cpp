#include "source_port.h"

#include <sodium.h>

#include <charconv>
#include <iterator>

#include "source_binding.h"
#include "state_file.h"

namespace {

constexpr int kPickTries = 8;
// A kept file holds a few digits; anything much longer is not one of ours.
constexpr size_t kLongestSavedText = 64;

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool isSourcePortChoice(uint16_t port) {
  return port >= kLowestSourcePort && port <= kHighestSourcePort && port != 8000 && port != 8080 &&
         port != 9000 && port != 9001;
}

std::string savedPortText(uint16_t port) { return std::to_string(port) + "\n"; }

std::optional<uint16_t> parseSavedPort(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  const auto port = static_cast<uint16_t>(value);
  if (!isSourcePortChoice(port)) return std::nullopt;
  return port;
}

uint16_t pickSourcePort(const RandomBelow& random, const PortFree& free) {
  // The n-th port of the range that is not the chat's own, for n drawn at random.
  constexpr uint16_t kOwnPorts[] = {8000, 8080, 9000, 9001};
  constexpr uint32_t kChoices = kHighestSourcePort - kLowestSourcePort + 1 - std::size(kOwnPorts);
  uint16_t port = 0;
  for (int tries = 0; tries < kPickTries; ++tries) {
    port = static_cast<uint16_t>(kLowestSourcePort + random(kChoices) % kChoices);
    for (const uint16_t own : kOwnPorts) {
      if (port >= own) ++port;
    }
    if (free(port)) break;
  }
  return port;
}

SourcePortChoice chooseSourcePort(const std::string& path, const std::string& noPath, bool newName,
                                  const RandomBelow& random, const PortFree& free) {
  SourcePortChoice choice;
  if (path.empty()) {
    choice.port = pickSourcePort(random, free);
    choice.news = newName ? PortNews::asked : PortNews::first;
    choice.keepFailure = noPath;
    return choice;
  }
  if (!newName) {
    std::string text;
    // A file that can't be read, or holds no port of ours, is as good as none.
    if (readSmallFile(path, kLongestSavedText, text).ok()) {
      if (const std::optional<uint16_t> kept = parseSavedPort(text)) {
        choice.port = *kept;
        return choice;
      }
    }
  }
  choice.port = pickSourcePort(random, free);
  choice.news = newName ? PortNews::asked : PortNews::first;
  if (const Status s = writeFileAtomically(path, savedPortText(choice.port)); !s.ok()) {
    choice.keepFailure = s.error;
  }
  return choice;
}

SourcePortChoice chooseOwnSourcePort(bool newName) {
  std::string path;
  const Status found = userStateFile(kSourcePortFile, path);
  return chooseSourcePort(
      found.ok() ? path : std::string(), found.error, newName,
      [](uint32_t below) { return randombytes_uniform(below); }, sourcePortFree);
}
