#include "semantic_version.h"

#include <algorithm>

namespace {

bool isDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A numeric identifier: digits without a leading zero (0 itself allowed), within 64 bits.
std::optional<uint64_t> parseNumber(std::string_view text) {
  if (!isDigits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool isIdentifierCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> splitIdentifiers(std::string_view text) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
      if (!isIdentifierCharacter(c)) return std::nullopt;
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumeric = isDigits(a);
  const bool bNumeric = isDigits(b);
  if (aNumeric && bNumeric) {
    // Numeric identifiers have no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (aNumeric != bNumeric) return aNumeric ? -1 : 1;  // numbers come before other identifiers
  return a.compare(b);                                 // ASCII order
}

}  // namespace

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!splitIdentifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto identifiers = splitIdentifiers(text.substr(dash + 1));
    if (!identifiers) return std::nullopt;
    for (const std::string& identifier : *identifiers) {
      if (isDigits(identifier) && !parseNumber(identifier)) return std::nullopt;
    }
    version.preRelease = std::move(*identifiers);
    text = text.substr(0, dash);
  }
  uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parseNumber(text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    if (i < 2) text.remove_prefix(dot + 1);
  }
  return version;
}

int compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release comes after each of its pre-releases.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    return a.preRelease.empty() == b.preRelease.empty() ? 0 : (a.preRelease.empty() ? 1 : -1);
  }
  const size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < common; ++i) {
    const int order = compareIdentifiers(a.preRelease[i], b.preRelease[i]);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}
