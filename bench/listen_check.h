// Whether the relay under test listens yet, read from the network namespace that the load
// generator shares with it.
#pragma once

#include <cstdint>

// Whether some socket of this network namespace listens on TCP `port` (IPv4 or IPv6).
bool isListening(uint16_t port);
