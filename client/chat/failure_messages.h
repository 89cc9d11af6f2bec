// What quorv-chat says when it can't chat: one place for every failure message, so that the
// Linux and Windows builds say the same (the system's own words go in the middle).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// "cannot connect to <host> (TCP port <port>): <error>", the head of every connection failure.
std::string cannotConnectText(const std::string& host, uint16_t port, const std::string& error);

// The connection at start-up failed: what was tried and what to do. `discovered`: the host
// came from discovery (so there is no address to leave out).
std::string connectFailedMessage(const std::string& host, uint16_t port, const std::string& error,
                                 bool discovered);

// Discovery heard nobody: what was asked, for how long, and what to do.
std::string noAnswerMessage(const std::vector<std::string>& asked, std::chrono::milliseconds wait);

// UDP port 9001, where discovery's answers arrive, is taken on this host.
std::string portTakenMessage();

// Discovery could not ask at all (`error` says why).
std::string cannotDiscoverMessage(const std::string& error);

// The network layer could not start (Winsock).
std::string networkStartMessage(const std::string& error);

// Plain mode lost its connection (it does not reconnect).
std::string plainModeLostMessage(const std::string& address, const std::string& reason);

// `n` with a comma between each group of three digits: 65536 -> "65,536".
std::string groupedNumber(size_t n);
