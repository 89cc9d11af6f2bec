// User names: one emoji, one symbol, "_" and four hex digits, derived from the connection's
// remote address text alone. Same text, same name, in every run; names are not unique.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The 64-bit hash (31 * hash + code point, wrapping) of `addr` read as UTF-8.
int64_t usernameHash(std::string_view addr);

// The name that `hash` selects: emoji, symbol and digits from the hash's unsigned magnitude.
std::string usernameFromHash(int64_t hash);

std::string genUsername(std::string_view addr);
