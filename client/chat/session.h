// Interactive mode's state machine: keys and the server's bytes in; what to draw, what to send
// and which connection to make out. No terminal, socket or clock of its own: session_loop.cpp
// feeds it and carries its wishes out, and the tests drive it alone.
//
// The link to the server is in one of four states:
//
//   connected    the server's lines are shown; a submitted line goes to the outbox
//   waiting      lost (or never made): the next attempt at nextAttempt(); a submitted line
//                is kept in the input row ("not connected: the line is kept ...")
//   discovering  the loop asks by discovery (when the server was found that way)
//   connecting   the loop connects to target()
//
// A lost connection is tried again after 1 s; each failed attempt doubles the wait, up to
// 30 s; /reconnect tries at once and starts the waits at 1 s again. Commands (/help, /quit,
// /reconnect, /update, //text) and the results of work the loop does in the background arrive
// here as events, and the session answers with lines above the input row.
//
// The self-update (self_update.h) runs beside the link: once joined, a quiet check; /update
// downloads with its progress in the input row while keys work on; a checked download ends the
// session with handOverFile() for quorv-updater. Leaving meanwhile gives the work up.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/key.h"
#include "input/line_editor.h"
#include "self_update.h"
#include "source_port.h"
#include "status.h"
#include "wire/chat_connection.h"
#include "wire/discovery_client.h"
#include "wire/incoming_lines.h"

struct SessionSettings {
  std::string server;       // what the user gave, or the address discovery found
  bool discovered = false;  // found by discovery: found again by discovery on reconnecting
  std::chrono::milliseconds discoveryWait{2000};
  bool color = true;
  // The port that every connection comes from (0: any), so that the name stays the same; and
  // what the first "connected" line says about it: a new one, or one for this run alone.
  uint16_t sourcePort = 0;
  PortNews portNews = PortNews::kept;
  std::string keepFailure;
};

enum class Link { connected, waiting, discovering, connecting };

// How a connection that the session is done with ends (the loop carries it out). A reset leaves
// nothing in TIME_WAIT, so the next connection may come from the same port at once
// (source_binding.h), but the system throws away whatever it still holds to send: so a reset
// only once the server has echoed every line sent on the connection (it has read them all) and
// nothing waits in the outbox. Otherwise in order, a half-close and then the close, so that the
// system still delivers what it holds; the port then lingers in TIME_WAIT, which on Windows
// makes the next connection from it fall back to another port, said on its "connected" line.
enum class Ending { reset, orderly };

// A connection that /reconnect let go, for the loop to end.
struct LetGo {
  Ending ending = Ending::reset;  // decided from the echoes and the outbox before they went
  std::string unsent;             // the outbox as it was: what may still go out before the end
};

// What the loop is asked to start.
struct SessionTask {
  enum class Kind { none, discover, connect };
  Kind kind = Kind::none;
  std::string target;  // connect: the host to connect to (port 8000)
};

class ChatSession {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{30};

  // Starts connected to `address` (interactive mode begins once the first connection is made),
  // which `source` tells how it came from settings.sourcePort.
  ChatSession(SessionSettings settings, int columns, std::string address,
              const SourceReport& source = {});

  // --- Events ---------------------------------------------------------------------------------
  void keys(const std::vector<Key>& keys, Clock::time_point now);
  void resized(int columns);
  void terminalClosed();  // the terminal went away, or the process was asked to end: exit 1
  // The server's bytes, as they come.
  void received(std::string_view bytes);
  // `count` bytes from the front of outbox() went out.
  void sent(size_t count);
  // The connection ended or failed; `reason` says how.
  void connectionLost(const std::string& reason, Clock::time_point now);
  // A discover task's outcome (not abandoned): the first server heard is connected to.
  void discovered(const DiscoveryResult& result, Clock::time_point now);
  // A connect task's outcome: `address` reached (`source`: from which port), or `status` says
  // why not. A connection that can't come from the source port says so on its "connected"
  // line, once while that lasts.
  void connected(const std::string& address, const SourceReport& source = {});
  void connectFailed(const Status& status, Clock::time_point now);
  // The outcomes of the self-update's work (takeUpdateJob()).
  void updateChecked(const CheckResult& result);
  void updateProgressed(const DownloadProgress& progress);
  void updateDownloaded(const DownloadResult& result);

  // --- What the loop does about them ------------------------------------------------------------
  bool finished() const { return exitCode_.has_value(); }
  int exitCode() const { return exitCode_.value_or(1); }
  Link link() const { return link_; }
  const std::string& target() const { return target_; }
  // Bytes for the server; empty unless connected.
  std::string_view outbox() const { return outbox_; }
  // Lines sent on this connection whose echo ("[SELF]…") has not come back yet: leaving waits
  // for them (a while), so that the server has read every line before the connection is reset.
  size_t awaitedEchoes() const { return awaitedEchoes_; }
  // How the connection is to end now (Ending), from awaitedEchoes() and outbox(): what leaving
  // does once it has waited for the echoes.
  Ending ending() const;
  // The connection that /reconnect let go, once; nothing when there is none to end.
  std::optional<LetGo> takeLetGo();
  // Starts what is due: when waiting and `now` has reached nextAttempt(), the session moves on
  // to discovering or connecting and says so once; after a discovery that found a server, the
  // connect. Otherwise none.
  SessionTask takeTask(Clock::time_point now);
  // While waiting: when the next attempt is due.
  Clock::time_point nextAttempt() const { return nextAttempt_; }
  // The self-update's work due now, once (a download is of updateOffer()).
  UpdateJob takeUpdateJob() { return update_.takeJob(); }
  const UpdateOffer& updateOffer() const { return update_.offer(); }
  // Finished with a checked download: the file that quorv-updater is to put in place; empty
  // when the session ended otherwise.
  const std::string& handOverFile() const { return update_.readyFile(); }
  // What to write to the terminal since the last call: the input row cleared, the new lines,
  // the row drawn again; only the row when nothing else changed; nothing when nothing did.
  // Once finished: the lines and the row cleared.
  std::string takeScreen();

 private:
  void submitted(const std::string& line, Clock::time_point now);
  void lineReceived(const std::string& line);
  void retryLater(const std::string& why, Clock::time_point now);
  void keepTyped(const std::string& line);
  std::string dimmed(std::string_view text) const;
  void queueLine(const std::string& text);
  void showUpdate();
  void noteSource(const SourceReport& source, bool first);

  SessionSettings settings_;
  LineEditor editor_;
  int columns_;
  SelfUpdate update_;
  std::string note_;  // the self-update's note in the input row
  IncomingLines incoming_;
  Link link_ = Link::connected;
  bool taskOwed_ = false;  // the connect after a discovery, not yet taken
  std::string target_;     // connecting: the host
  std::string address_;    // the address connected to last
  std::string myName_;
  std::string nameNote_;  // what the next "connected" line says about the name
  SourceProblem lastProblem_ = SourceProblem::none;  // why the last connection fell back
  size_t awaitedEchoes_ = 0;
  std::string outbox_;
  std::optional<LetGo> letGo_;
  std::string screen_;
  bool redraw_ = true;
  bool rowCleared_ = false;  // finished, and the input row left empty for the shell
  bool fullSaid_ = false;    // "the line is full" said for the line being typed
  std::optional<int> exitCode_;
  std::chrono::seconds nextWait_ = kFirstWait;  // the wait after the next failed attempt
  Clock::time_point nextAttempt_{};
};
