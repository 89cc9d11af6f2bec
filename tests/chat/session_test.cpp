// Interactive mode's state machine, driven alone: keys, the server's bytes and the outcomes of
// the loop's work in; the screen, the outbox and the tasks out. Time is the test's own.
#include "session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "failure_messages.h"
#include "protocol.h"

namespace {

using namespace std::chrono_literals;
using Clock = ChatSession::Clock;

const Clock::time_point t0{};

SessionSettings settings(bool discovered = false) {
  SessionSettings s;
  s.server = "chat.example";
  s.discovered = discovered;
  s.color = false;
  return s;
}

Key text(const std::string& t) { return {KeyCode::text, t}; }
Key key(KeyCode code) { return {code, {}}; }

// Types `line` and Enter.
void submit(ChatSession& session, const std::string& line, Clock::time_point now = t0) {
  session.keys({text(line), key(KeyCode::enter)}, now);
}

// The lines printed above the input row since the last look (without the row itself).
std::vector<std::string> printed(ChatSession& session) {
  const std::string screen = session.takeScreen();
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = screen.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string line = screen.substr(start, end - start);
    if (line.starts_with("\r\x1b[K")) line.erase(0, 4);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The input row's text as last drawn.
std::string inputRow(ChatSession& session) {
  session.keys({key(KeyCode::redraw)}, t0);
  const std::string screen = session.takeScreen();
  const size_t row = screen.rfind("\r> ");
  return screen.substr(row + 3, screen.find("\x1b[K", row) - row - 3);
}

TEST(ChatSession, ShowsTheServersLinesAndSendsWhatIsTyped) {
  ChatSession session(settings(), 80, "10.0.0.5");
  // Bytes cut anywhere: lines come whole.
  session.received("[USERNAME]\xF0\x9F\xA7\xAC\xCE\xB4_6178\n[SYS");
  session.received("TEM]x joined QUORV server\n\n\xF0\x9F\x9A\x80\xCE\x9E_A484|hi\n");
  EXPECT_EQ(printed(session), (std::vector<std::string>{"connected to 10.0.0.5 as 🧬δ_6178",
                                                        "* x joined QUORV server", "🚀Ξ_A484: hi"}));

  submit(session, "hello");
  submit(session, "//shrug");
  submit(session, "   ");  // blank: nothing
  EXPECT_EQ(session.outbox(), "hello\n/shrug\n");
  session.sent(4);
  EXPECT_EQ(session.outbox(), "o\n/shrug\n");
  EXPECT_FALSE(session.finished());
}

TEST(ChatSession, CommandsAndLinesThatAreNotSent) {
  ChatSession session(settings(), 80, "10.0.0.5");
  (void)session.takeScreen();
  submit(session, "/help");
  EXPECT_EQ(printed(session).size(), 8u);
  submit(session, "/nope now");
  EXPECT_EQ(printed(session),
            (std::vector<std::string>{"unknown command /nope (/help lists the commands; "
                                      "start a message with // to send a /)"}));
  submit(session, std::string(kMaxLineBytes + 1, 'x'));
  EXPECT_EQ(printed(session),
            (std::vector<std::string>{
                "not sent: the line is longer than the server's limit of 65,536 bytes"}));
  EXPECT_EQ(session.outbox(), "");
  // Kept for editing: one character less goes.
  session.keys({key(KeyCode::backspace), key(KeyCode::enter)}, t0);
  EXPECT_EQ(session.outbox().size(), kMaxLineBytes + 1);

  // The editor takes no more than a line can carry, and says so once.
  session.sent(session.outbox().size());
  session.keys({text(std::string(kMaxLineBytes, 'y')), text("//"), text("zz")}, t0);
  EXPECT_EQ(
      printed(session),
      (std::vector<std::string>{"the line is full: the server takes lines of up to 65,536 bytes"}));
  EXPECT_EQ(inputRow(session).size(), 77u);

  session.keys({key(KeyCode::killToStart)}, t0);
  submit(session, "/quit");
  EXPECT_TRUE(session.finished());
  EXPECT_EQ(session.exitCode(), 0);
}

TEST(ChatSession, EveryWayOutHasItsStatus) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // empty: the terminal goes away
    int status;
  };
  const Case cases[] = {
      {"Ctrl-C", {text("typed"), key(KeyCode::interrupt)}, 0},
      {"Ctrl-D on an empty line", {key(KeyCode::eof)}, 0},
      {"terminal gone", {}, 1},
  };
  for (const Case& c : cases) {
    ChatSession session(settings(), 80, "10.0.0.5");
    if (c.keys.empty()) {
      session.terminalClosed();
    } else {
      session.keys(c.keys, t0);
    }
    EXPECT_TRUE(session.finished()) << c.name;
    EXPECT_EQ(session.exitCode(), c.status) << c.name;
    // The input row is left empty for the shell.
    EXPECT_TRUE(session.takeScreen().ends_with("\r\x1b[K")) << c.name;
  }
  // Ctrl-D with text deletes instead.
  ChatSession session(settings(), 80, "10.0.0.5");
  session.keys({text("ab"), key(KeyCode::home), key(KeyCode::eof)}, t0);
  EXPECT_FALSE(session.finished());
  EXPECT_EQ(inputRow(session), "b");
}

TEST(ChatSession, BacksOffFromOneSecondDoublingToThirtyAndKeepsTheTypedLine) {
  ChatSession session(settings(), 80, "10.0.0.5");
  session.keys({text("half")}, t0);
  session.connectionLost("Connection reset by peer", t0);
  EXPECT_EQ(session.link(), Link::waiting);
  EXPECT_EQ(printed(session),
            (std::vector<std::string>{"connection to 10.0.0.5 lost: Connection reset by peer; "
                                      "reconnecting in 1 s"}));
  EXPECT_EQ(inputRow(session), "half");

  // A line entered meanwhile stays in the row, and nothing waits to be sent.
  session.keys({text(" typed"), key(KeyCode::enter)}, t0);
  EXPECT_EQ(
      printed(session),
      (std::vector<std::string>{"not connected: the line is kept, to send once connected again"}));
  EXPECT_EQ(inputRow(session), "half typed");
  EXPECT_EQ(session.outbox(), "");

  Clock::time_point now = t0;
  std::vector<std::chrono::seconds> waits;
  for (std::chrono::seconds wait = 1s; waits.size() < 7;) {
    EXPECT_EQ(session.takeTask(now + wait - 1ms).kind, SessionTask::Kind::none);
    now += wait;
    const SessionTask task = session.takeTask(now);
    ASSERT_EQ(task.kind, SessionTask::Kind::connect);
    EXPECT_EQ(task.target, "chat.example");
    EXPECT_EQ(session.takeTask(now).kind, SessionTask::Kind::none);  // once
    session.connectFailed(Status::failure("Connection refused"), now);
    wait = std::chrono::duration_cast<std::chrono::seconds>(session.nextAttempt() - now);
    waits.push_back(wait);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  EXPECT_EQ(printed(session).back(),
            "cannot connect to chat.example (TCP port 8000): Connection refused; next try in "
            "30 s");

  // Back: the kept line goes out with Enter, the name comes anew.
  now = session.nextAttempt();
  ASSERT_EQ(session.takeTask(now).kind, SessionTask::Kind::connect);
  session.connected("10.0.0.6");
  EXPECT_EQ(session.link(), Link::connected);
  session.received("[USERNAME]\xE2\x9A\xA1\xCF\x80_0001\n");
  EXPECT_EQ(printed(session), (std::vector<std::string>{"connected to 10.0.0.6 as ⚡π_0001"}));
  session.keys({key(KeyCode::enter)}, now);
  EXPECT_EQ(session.outbox(), "half typed\n");

  // After a success the waits start at one second again.
  session.connectionLost("the server closed the connection", now);
  EXPECT_EQ(session.nextAttempt(), now + 1s);
  ASSERT_EQ(session.takeTask(now + 1s).kind, SessionTask::Kind::connect);
  session.connectFailed(Status::failure("Connection refused"), now + 1s);
  EXPECT_EQ(session.nextAttempt(), now + 3s);
}

// The name's note on the "connected" line: a new name on the first connection alone; another
// name than the user's own once while the port can't be had, and again when the reason changes.
TEST(ChatSession, TheConnectedLineSaysWhenTheNameIsNewOrNotTheUsersOwn) {
  const std::string name = "[USERNAME]\xE2\x9A\xA1\xCF\x80_0001\n";
  const auto connectedLine = [&](ChatSession& session) {
    session.received(name);
    const std::vector<std::string> lines = printed(session);
    return lines.empty() ? std::string() : lines.back();
  };
  const SourceReport own{23456, SourceProblem::none, {}};
  const SourceReport taken{23456, SourceProblem::taken, "Address already in use"};
  const SourceReport inUse{23456, SourceProblem::stillInUse, "Cannot assign requested address"};

  const struct {
    PortNews news;
    std::string keepFailure;
    SourceReport source;
    std::string note;
  } firsts[] = {
      {PortNews::kept, "", own, ""},
      {PortNews::first, "", own, newNameNote(PortNews::first, "")},
      {PortNews::asked, "", own, newNameNote(PortNews::asked, "")},
      {PortNews::first, "cannot write x: Read-only file system", own,
       newNameNote(PortNews::first, "cannot write x: Read-only file system")},
      {PortNews::first, "", taken, otherNameNote(taken)},  // the new one could not be had
  };
  for (const auto& f : firsts) {
    SessionSettings s = settings();
    s.sourcePort = 23456;
    s.portNews = f.news;
    s.keepFailure = f.keepFailure;
    ChatSession session(s, 80, "10.0.0.5", f.source);
    EXPECT_EQ(connectedLine(session),
              "connected to 10.0.0.5 as ⚡π_0001" + (f.note.empty() ? "" : " (" + f.note + ")"));
  }

  SessionSettings s = settings();
  s.sourcePort = 23456;
  s.portNews = PortNews::first;
  ChatSession session(s, 80, "10.0.0.5", own);
  (void)connectedLine(session);
  const struct {
    SourceReport source;
    std::string note;
  } reconnects[] = {
      {own, ""},  // the new name was said the first time
      {taken, otherNameNote(taken)},
      {taken, ""},  // still taken: said already
      {inUse, otherNameNote(inUse)},
      {own, ""},
      {inUse, otherNameNote(inUse)},
  };
  Clock::time_point now = t0;
  for (const auto& r : reconnects) {
    session.connectionLost("the server closed the connection", now);
    now = session.nextAttempt();
    ASSERT_EQ(session.takeTask(now).kind, SessionTask::Kind::connect);
    session.connected("10.0.0.5", r.source);
    (void)printed(session);
    EXPECT_EQ(connectedLine(session),
              "connected to 10.0.0.5 as ⚡π_0001" + (r.note.empty() ? "" : " (" + r.note + ")"));
  }
}

// Leaving waits for the echoes of the lines sent on this connection.
TEST(ChatSession, CountsTheEchoesThatLeavingWaitsFor) {
  ChatSession session(settings(), 80, "10.0.0.5");
  session.received("[USERNAME]\xE2\x9A\xA1\xCF\x80_0001\n");
  submit(session, "one");
  submit(session, "two");
  // Lines that the server trims to nothing: not sent, since no echo would come.
  for (const char* blank :
       {"   ", "\xE3\x80\x80", "\xC2\xA0\t\xE2\x80\x83"}) {  // U+3000, U+00A0, U+2003
    submit(session, blank);
  }
  EXPECT_EQ(session.awaitedEchoes(), 2u);
  EXPECT_EQ(session.outbox(), "one\ntwo\n");
  session.received("\xF0\x9F\x9A\x80\xCE\x9E_A484|[SELF]not mine\n[SELF]one\n");
  EXPECT_EQ(session.awaitedEchoes(), 1u);
  submit(session, "/quit");
  EXPECT_TRUE(session.finished());
  session.received("[SELF]two\n[SELF]two\n");  // one more than sent changes nothing
  EXPECT_EQ(session.awaitedEchoes(), 0u);
  EXPECT_EQ(printed(session).back(), "me: two");  // shown as it comes, after the end too

  // A connection lost or let go takes its echoes with it.
  ChatSession lost(settings(), 80, "10.0.0.5");
  submit(lost, "one");
  lost.connectionLost("Connection reset by peer", t0);
  EXPECT_EQ(lost.awaitedEchoes(), 0u);
  ASSERT_EQ(lost.takeTask(t0 + 1s).kind, SessionTask::Kind::connect);
  lost.connected("10.0.0.5");
  submit(lost, "two");
  submit(lost, "/reconnect");
  EXPECT_EQ(lost.awaitedEchoes(), 0u);
}

// A reset only once the server has read all that was sent (every echo back, nothing unsent);
// otherwise in order, so that the system delivers what it still holds. Leaving asks after its
// wait; /reconnect decides before the echoes and the outbox go with the connection.
TEST(ChatSession, EndsAConnectionWithAResetOnlyWhenEverythingSentWasEchoed) {
  const struct {
    const char* what;
    bool sent, echoed;
    Ending ending;
    std::string unsent;
  } cases[] = {
      {"nothing typed", false, false, Ending::reset, ""},
      {"echoed", true, true, Ending::reset, ""},
      {"sent, not echoed", true, false, Ending::orderly, ""},
      {"not sent yet", false, false, Ending::orderly, "line\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool reconnect : {false, true}) {
      ChatSession session(settings(), 80, "10.0.0.5");
      session.received("[USERNAME]\xE2\x9A\xA1\xCF\x80_0001\n");
      if (c.sent || !c.unsent.empty()) submit(session, "line");
      if (c.sent) session.sent(5);
      if (c.echoed) session.received("[SELF]line\n");
      if (!reconnect) {
        submit(session, "/quit");
        EXPECT_EQ(session.ending(), c.ending);
        EXPECT_FALSE(session.takeLetGo().has_value());
        continue;
      }
      submit(session, "/reconnect");
      EXPECT_EQ(session.awaitedEchoes(), 0u);
      EXPECT_EQ(session.outbox(), "");
      const std::optional<LetGo> letGo = session.takeLetGo();
      ASSERT_TRUE(letGo.has_value());
      EXPECT_EQ(letGo->ending, c.ending);
      EXPECT_EQ(letGo->unsent, c.unsent);
      EXPECT_FALSE(session.takeLetGo().has_value()) << "taken once";
      // While it reconnects there is no connection to let go.
      submit(session, "/reconnect");
      EXPECT_FALSE(session.takeLetGo().has_value());
    }
  }
  // A connection that was lost is gone already.
  ChatSession lost(settings(), 80, "10.0.0.5");
  submit(lost, "line");
  lost.connectionLost("Connection reset by peer", t0);
  submit(lost, "/reconnect");
  EXPECT_FALSE(lost.takeLetGo().has_value());
}

TEST(ChatSession, ReconnectTriesAtOnceAndStartsTheWaitsAgain) {
  ChatSession session(settings(), 80, "10.0.0.5");
  submit(session, "unsent");
  submit(session, "/reconnect");
  // The connection is let go: what waited to be sent with it.
  EXPECT_EQ(session.link(), Link::waiting);
  EXPECT_EQ(session.outbox(), "");
  EXPECT_EQ(session.takeTask(t0).kind, SessionTask::Kind::connect);

  // Waiting 30 s after many failures: /reconnect does not wait.
  Clock::time_point now = t0;
  for (int i = 0; i < 6; ++i) {
    session.connectFailed(Status::failure("Connection refused"), now);
    now = session.nextAttempt();
    ASSERT_EQ(session.takeTask(now).kind, SessionTask::Kind::connect);
  }
  session.connectFailed(Status::failure("Connection refused"), now);
  ASSERT_EQ(session.nextAttempt(), now + 30s);
  submit(session, "/reconnect", now + 1s);
  EXPECT_EQ(session.takeTask(now + 1s).kind, SessionTask::Kind::connect);
  session.connectFailed(Status::failure("Connection refused"), now + 1s);
  EXPECT_EQ(session.nextAttempt(), now + 2s);
}

TEST(ChatSession, FoundByDiscoveryIsFoundAgainAndReconnectDuringItWaitsForIt) {
  ChatSession session(settings(true), 80, "10.0.0.5");
  session.connectionLost("the server closed the connection", t0);
  (void)printed(session);
  ASSERT_EQ(session.takeTask(t0 + 1s).kind, SessionTask::Kind::discover);
  EXPECT_EQ(session.link(), Link::discovering);

  // The discovery under way is the reconnection asked for; only the waits start again.
  submit(session, "/reconnect", t0 + 1s);
  EXPECT_EQ(printed(session), (std::vector<std::string>{"already reconnecting"}));
  EXPECT_EQ(session.link(), Link::discovering);
  EXPECT_EQ(session.takeTask(t0 + 1s).kind, SessionTask::Kind::none);

  struct Outcome {
    DiscoveryResult result;
    std::string said;
  };
  DiscoveryResult taken;
  taken.portTaken = true;
  taken.status = Status::failure("binding UDP port 9001: Address already in use");
  DiscoveryResult failed;
  failed.status = Status::failure("socket: Too many open files");
  const Outcome outcomes[] = {
      {DiscoveryResult{}, "no server answered discovery; next try in 1 s"},
      {taken,
       "UDP port 9001, where discovery's answers arrive, is taken on this host; next try in 2 s"},
      {failed, "cannot look for servers: socket: Too many open files; next try in 4 s"},
  };
  Clock::time_point now = t0 + 1s;
  for (const Outcome& o : outcomes) {
    session.discovered(o.result, now);
    EXPECT_EQ(printed(session), (std::vector<std::string>{o.said}));
    now = session.nextAttempt();
    ASSERT_EQ(session.takeTask(now).kind, SessionTask::Kind::discover);
  }

  DiscoveryResult found;
  found.servers = {"10.0.0.7", "10.0.0.8"};
  session.discovered(found, now);
  const SessionTask task = session.takeTask(now);
  ASSERT_EQ(task.kind, SessionTask::Kind::connect);
  EXPECT_EQ(task.target, "10.0.0.7");
  session.connected("10.0.0.7");
  EXPECT_EQ(session.link(), Link::connected);
}

// The whole input row as last drawn, prompt included.
std::string wholeRow(ChatSession& session) {
  session.keys({key(KeyCode::redraw)}, t0);
  const std::string screen = session.takeScreen();
  const size_t end = screen.rfind("\x1b[K");
  const size_t row = screen.rfind('\r', end);
  return screen.substr(row + 1, end - row - 1);
}

TEST(ChatSession, OffersAnUpdateOnceJoinedAndDownloadsItWhileTheChatGoesOn) {
  ChatSession session(settings(), 80, "10.0.0.5");
  EXPECT_EQ(session.takeUpdateJob(), UpdateJob::none);
  session.received("[USERNAME]\xE2\x9A\xA1\xCF\x80_0001\n");
  EXPECT_EQ(session.takeUpdateJob(), UpdateJob::check);
  CheckResult available;
  available.outcome = CheckOutcome::available;
  available.line = "quorv-chat 1.1.0 is available";
  available.offer.version = "1.1.0";
  session.updateChecked(available);
  EXPECT_EQ(printed(session), (std::vector<std::string>{
                                  "connected to 10.0.0.5 as ⚡π_0001",
                                  "quorv-chat 1.1.0 is available: type /update to install it"}));

  submit(session, "/update");
  EXPECT_EQ(session.takeUpdateJob(), UpdateJob::download);
  EXPECT_EQ(session.updateOffer().version, "1.1.0");
  session.updateProgressed({50, 200});
  session.keys({text("still here")}, t0);
  EXPECT_EQ(wholeRow(session), "[update 25%] > still here");
  // Too narrow for the note: the plain prompt, the text kept.
  session.resized(30);
  EXPECT_EQ(wholeRow(session), "> still here");
  session.resized(80);
  session.keys({key(KeyCode::enter)}, t0);
  EXPECT_EQ(session.outbox(), "still here\n");
  EXPECT_FALSE(session.finished());

  DownloadResult downloaded;
  downloaded.ok = true;
  downloaded.line = "downloaded and checked quorv-chat 1.1.0 (200 bytes)";
  downloaded.file = "/opt/q/quorv-chat.download-00ff";
  session.updateDownloaded(downloaded);
  EXPECT_TRUE(session.finished());
  EXPECT_EQ(session.exitCode(), 0);
  EXPECT_EQ(session.handOverFile(), "/opt/q/quorv-chat.download-00ff");
  EXPECT_EQ(printed(session),
            (std::vector<std::string>{"downloaded and checked quorv-chat 1.1.0 (200 bytes)"}));
}

}  // namespace
