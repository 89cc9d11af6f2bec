// The client registry and the relay: the chat room.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

#include "connection.h"
#include "lock.h"

// How long one line may take to reach its recipients. All writes of one fan-out share one
// deadline this far from its start, so clients that stop reading hold the room up for at most
// this long together, however many they are; each recipient that cannot take its line by then
// is dropped like a failed write.
inline constexpr std::chrono::milliseconds kWriteTimeout{5000};

// Every registered connection and its user name. Guarded by `mu`.
extern std::unordered_map<Connection*, std::string> clients GUARDED_BY(mu);

// Writes one line to a client, giving up at `deadline` (see writeAll). Caller holds `mu`.
Status writeLine(Connection& conn, std::string_view line, Deadline deadline) REQUIRES(mu);

// Delivers `msg` to every registered connection: a text beginning with "[SYSTEM]" verbatim
// plus one more line feed; any other text, "name|message", as "[SELF]message" to `sender`
// and "name|message" to everybody else. A connection whose write fails is reported on the
// console once `mu` is released (a console that stops taking output must not hold up the room),
// and shut down and removed; its own handler then sees its read fail and ends it.
// Takes `mu` itself: never call it while holding `mu`.
void broadcast(std::string_view msg, Connection* sender) EXCLUDES(mu);
