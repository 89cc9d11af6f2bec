#include "failure_messages.h"

#include <cstdio>

std::string cannotConnectText(const std::string& host, uint16_t port, const std::string& error) {
  return "cannot connect to " + host + " (TCP port " + std::to_string(port) + "): " + error;
}

std::string connectFailedMessage(const std::string& host, uint16_t port, const std::string& error,
                                 bool discovered) {
  return cannotConnectText(host, port, error) + "; check that the server runs there and that " +
         "a firewall lets port " + std::to_string(port) + " in" +
         (discovered ? "" : ", or run quorv-chat without an address to find it");
}

std::string noAnswerMessage(const std::vector<std::string>& asked, std::chrono::milliseconds wait) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(wait.count()) / 1000.0);
  std::string list;
  for (const std::string& a : asked) list += (list.empty() ? "" : ", ") + a;
  return std::string("no server answered on UDP port 9000 within ") + seconds + " s (asked " +
         list + "); give its address: quorv-chat 192.168.1.20 (the server's host name or " +
         "address), or wait longer: quorv-chat --wait 10";
}

std::string portTakenMessage() {
  return "cannot look for servers: UDP port 9001, where their answers arrive, is taken on this "
         "host (another quorv-chat looking at the same time?); give the server's address "
         "instead: quorv-chat 192.168.1.20, or try again in a moment";
}

std::string cannotDiscoverMessage(const std::string& error) {
  return "cannot look for servers: " + error;
}

std::string networkStartMessage(const std::string& error) {
  return "cannot use the network: " + error;
}

std::string plainModeLostMessage(const std::string& address, const std::string& reason) {
  return "connection to " + address + " lost: " + reason + " (plain mode does not reconnect)";
}

namespace {

// What is kept is the port; the server's name comes from the address too, which may change (a
// lease, another network, IPv6's temporary addresses).
constexpr const char* kKeptPort =
    "quorv-chat keeps its port, so your name stays while this computer's address does";

}  // namespace

std::string newNameNote(PortNews news, const std::string& keepFailure) {
  if (!keepFailure.empty()) return "a new name, for this time only: " + keepFailure;
  switch (news) {
    case PortNews::kept:
      break;
    case PortNews::first:
      return std::string("a new name: ") + kKeptPort;
    case PortNews::asked:
      return std::string("a new name, as asked: ") + kKeptPort;
  }
  return {};
}

std::string otherNameNote(const SourceReport& source) {
  const std::string port = "port " + std::to_string(source.port);
  std::string why;
  switch (source.problem) {
    case SourceProblem::none:
      break;
    case SourceProblem::taken:
      why = "another program uses " + port + ", which your name comes from" + takenPortHint() +
            "; if it stays taken, quorv-chat --new-name picks another";
      break;
    case SourceProblem::refused:
      why = "the system refuses " + port + ", which your name comes from" + refusedPortHint() +
            "; quorv-chat --new-name picks another";
      break;
    case SourceProblem::stillInUse:
      why = port + ", which your name comes from, " + stillInUseText();
      break;
    case SourceProblem::other:
      why = port + ", which your name comes from, can't be used: " + source.error;
      break;
  }
  return "a different name this time: " + why;
}

std::string cannotKeepNameMessage(const std::string& failure) {
  return "a new name each time, since quorv-chat cannot keep its port: " + failure;
}

std::string groupedNumber(size_t n) {
  const std::string digits = std::to_string(n);
  // Built forwards, piece by piece: GCC 12 at -O3 warns falsely about insert() into the middle
  // of a string (-Wstringop-overflow, as in GCC bug 105329).
  const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  std::string grouped = digits.substr(0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    grouped += ',';
    grouped.append(digits, i, 3);
  }
  return grouped;
}
