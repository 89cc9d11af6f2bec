// What quorv-chat says when it can't chat: one place for every failure message, so that the
// Linux and Windows builds say the same (the system's own words go in the middle).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "source_port.h"
#include "wire/chat_connection.h"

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

// What the line "connected to … as <name>" adds, in brackets, about a name from a new source
// port (`news` first or asked), or one that is this run's alone (`keepFailure` says why); empty
// when there is nothing to say.
std::string newNameNote(PortNews news, const std::string& keepFailure);

// The kept source port could not be used (source.fellBack()): the name is another this time,
// and why. Said on that line, or in plain mode on standard error.
std::string otherNameNote(const SourceReport& source);

// otherNameNote's words that differ between the systems (failure_messages_posix.cpp,
// failure_messages_win.cpp): after "another program uses port N, which your name comes from",
// who else may hold it; after "the system refuses port N, which your name comes from", why it
// may (each a clause in brackets with its space before it, or nothing); and after "port N,
// which your name comes from, " what holds it when its connection to this server is still in
// use (the four-tuple, or TIME_WAIT).
std::string takenPortHint();
std::string refusedPortHint();
std::string stillInUseText();

// Plain mode: the source port could not be kept (`failure` says why), so every run has a name
// of its own.
std::string cannotKeepNameMessage(const std::string& failure);

// `n` with a comma between each group of three digits: 65536 -> "65,536".
std::string groupedNumber(size_t n);
