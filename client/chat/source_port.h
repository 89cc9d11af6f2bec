// quorv-chat's own source port. The server names a connection from its remote address and port,
// and a connection whose system picks the port gets another each time: so quorv-chat picks one
// once, at random, keeps it in its user's state folder (state_file.h) and connects from it
// (ChatConnection::connect), and the name follows the machine's address alone. The choice made
// here is plain logic; the file, the randomness and the check that a port is free come in
// through the parameters, which chooseOwnSourcePort fills in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Ports to choose from: above the well-known ports (below 1024) and below the ranges that the
// systems hand out to connections that choose no port (Linux 32768-60999, Windows 49152-65535
// by default), so that no other program's connection is given ours by chance; none of the
// chat's own (the server's, quorv-web's, discovery's); and none of the ports where services on
// a person's own computer commonly listen (databases, development servers, remote desktops:
// the table in source_port.cpp). A port that quorv-chat is connected from can't be listened on
// by a program that starts meanwhile without SO_REUSEADDR (EADDRINUSE); so its choice keeps
// out of their way, and --new-name moves it should it meet one.
inline constexpr uint16_t kLowestSourcePort = 1024;
inline constexpr uint16_t kHighestSourcePort = 32767;
bool isSourcePortChoice(uint16_t port);
// How many ports there are to choose from.
uint32_t sourcePortChoices();

// The file in the state folder, and its text: the port's digits and a line feed.
inline constexpr std::string_view kSourcePortFile = "chat-source-port";
std::string savedPortText(uint16_t port);
// The port that a saved text names (white space around it allowed); nothing when it names no
// port to choose, as a damaged file does.
std::optional<uint16_t> parseSavedPort(std::string_view text);

// Where this run's name comes from.
enum class PortNews {
  kept,   // the port kept from before: the name of the last time
  first,  // none was kept (the first run, or a file that could not be read): a new port
  asked,  // --new-name: a new port
};

struct SourcePortChoice {
  uint16_t port = 0;
  PortNews news = PortNews::kept;
  // Not empty: the port could not be kept for the next run (why), which will have another.
  std::string keepFailure;
};

// A number below its argument, each as likely (libsodium's randombytes_uniform).
using RandomBelow = std::function<uint32_t(uint32_t)>;
// Whether a connection could come from the port now (sourcePortFree).
using PortFree = std::function<bool(uint16_t)>;

// A random port to choose, one that `free` accepts within a few tries (else the last one tried,
// which the connect then falls back from).
uint16_t pickSourcePort(const RandomBelow& random, const PortFree& free);

// The port kept in the file at `path`. A new one, picked and kept there, when `newName` asks
// for it, or when the file is missing, unreadable or names no port to choose. `path` empty:
// there is no state folder (`noPath` says why), and the port is this run's alone.
SourcePortChoice chooseSourcePort(const std::string& path, const std::string& noPath, bool newName,
                                  const RandomBelow& random, const PortFree& free);

// The same with the user's own state file, libsodium's randomness and sourcePortFree.
SourcePortChoice chooseOwnSourcePort(bool newName);
