#include "username.h"

#include "protocol.h"
#include "utf8.h"

int64_t usernameHash(std::string_view addr) {
  uint64_t hash = 0;  // unsigned, so that overflow wraps as the name's definition requires
  while (!addr.empty()) {
    const DecodedCodePoint cp = decodeFirst(addr);
    hash = hash * 31 + cp.value;
    addr.remove_prefix(cp.length);
  }
  return static_cast<int64_t>(hash);
}

std::string usernameFromHash(int64_t hash) {
  // "%08X" of a negative hash prints a minus sign and the magnitude, so the name's digits come
  // from the magnitude; emoji and symbol are taken from the same magnitude, which keeps the
  // last two digits of every name telling its emoji and symbol.
  const uint64_t bits = static_cast<uint64_t>(hash);
  const uint64_t magnitude = hash < 0 ? 0 - bits : bits;

  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(12);
  name.append(kNameEmoji[magnitude % kNameEmoji.size()]);
  name.append(kNameSymbols[(magnitude / kNameEmoji.size()) % kNameSymbols.size()]);
  name.push_back('_');
  for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kHex[(magnitude >> shift) & 0xF]);
  return name;
}

std::string genUsername(std::string_view addr) { return usernameFromHash(usernameHash(addr)); }
