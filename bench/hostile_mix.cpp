#include "hostile_mix.h"

#include <charconv>
#include <string>

namespace {

constexpr std::array<std::string_view, kHostileKinds> kNames = {"close",   "reset",  "half",
                                                                "endless", "silent", "stuck"};

}  // namespace

std::string_view hostileKindName(HostileKind kind) { return kNames[static_cast<size_t>(kind)]; }

Status parseHostileMix(std::string_view text, HostileMix& mix) {
  mix = HostileMix{};
  uint64_t total = 0;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    size_t colon = item.find(':');
    if (colon == std::string_view::npos)
      return Status::failure("bad mix item " + std::string(item));
    std::string_view name = item.substr(0, colon);
    std::string_view count = item.substr(colon + 1);
    size_t kind = 0;
    while (kind < kMixedKinds && kNames[kind] != name) ++kind;
    uint32_t weight = 0;
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), weight);
    if (kind == kMixedKinds || ec != std::errc{} || end != count.data() + count.size()) {
      return Status::failure("bad mix item " + std::string(item));
    }
    mix.weights[kind] = weight;
    total += weight;
  }
  if (total == 0) return Status::failure("the mix has no kind with a positive weight");
  return Status::success();
}

HostileKind nextHostileKind(HostileMix& mix) {
  int64_t total = 0;
  size_t best = 0;
  for (size_t kind = 0; kind < kMixedKinds; ++kind) {
    mix.credit[kind] += mix.weights[kind];
    total += mix.weights[kind];
    if (mix.credit[kind] > mix.credit[best]) best = kind;
  }
  mix.credit[best] -= total;
  return static_cast<HostileKind>(best);
}
