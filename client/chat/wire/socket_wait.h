// Waiting on one socket with a time limit, for the threads that do nothing else meanwhile:
// socket_wait_posix.cpp (poll) and socket_wait_win.cpp (select).
#pragma once

#include <chrono>
#include <cstdint>

enum class SocketEvent { readable, writable };

// Waits up to `timeout` for `event` on `socket` (a descriptor, or a SOCKET on Windows): true
// when it came, or when the wait itself failed, so that the caller's next call meets the
// failure. A failure on the socket counts as both events.
bool waitSocket(intptr_t socket, SocketEvent event, std::chrono::milliseconds timeout);

// What is left of the time to `deadline`, never below zero.
std::chrono::milliseconds untilDeadline(std::chrono::steady_clock::time_point deadline);
