// Versions as Semantic Versioning 2.0.0 writes and orders them: MAJOR.MINOR.PATCH, then an
// optional pre-release ("-rc.1", which comes before the release) and build metadata ("+abc",
// which orders nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> preRelease;  // its dot-separated identifiers; empty for a release

  bool isPreRelease() const { return !preRelease.empty(); }
};

// Nothing for a text that is not a version as the standard defines it (leading zeros, empty
// identifiers, a "v" in front and numbers too large for 64 bits included).
std::optional<SemanticVersion> parseSemanticVersion(std::string_view text);

// Negative, zero or positive as `a` comes before, level with or after `b`.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);
