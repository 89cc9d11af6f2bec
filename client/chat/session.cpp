#include "session.h"

#include <algorithm>
#include <utility>

#include "failure_messages.h"
#include "input/input_command.h"
#include "protocol.h"
#include "screen/presenter.h"
#include "screen/safe_text.h"

namespace {

// The editor takes one byte more than the server's limit: "//" then a 65,536-byte message.
constexpr size_t kLongestTypedLine = kMaxLineBytes + 1;

constexpr const char* kPrompt = "> ";
// Narrower terminals keep the plain prompt: the row must hold a note and some text.
constexpr int kColumnsForNotes = 40;

std::string secondsText(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

}  // namespace

ChatSession::ChatSession(SessionSettings settings, int columns, std::string address,
                         const SourceReport& source)
    : settings_(std::move(settings)),
      editor_(kPrompt, kLongestTypedLine),
      columns_(columns),
      address_(std::move(address)) {
  editor_.setColumns(columns);
  noteSource(source, true);
}

// A name from another port than the user's own is said once while that lasts (a reconnect for
// the same reason says nothing more); a new name, on the first connection alone.
void ChatSession::noteSource(const SourceReport& source, bool first) {
  nameNote_.clear();
  if (source.fellBack()) {
    if (source.problem != lastProblem_) nameNote_ = otherNameNote(source);
    lastProblem_ = source.problem;
    return;
  }
  lastProblem_ = SourceProblem::none;
  if (first) nameNote_ = newNameNote(settings_.portNews, settings_.keepFailure);
}

void ChatSession::keys(const std::vector<Key>& keys, Clock::time_point now) {
  for (const Key& key : keys) {
    if (finished()) return;
    redraw_ = true;
    std::string line;
    switch (editor_.apply(key, line)) {
      case LineEditor::Result::none:
        break;
      case LineEditor::Result::full:
        if (!fullSaid_) {
          queueLine(dimmed("the line is full: the server takes lines of up to " +
                           groupedNumber(kMaxLineBytes) + " bytes"));
          fullSaid_ = true;
        }
        break;
      case LineEditor::Result::submit:
        fullSaid_ = false;
        submitted(line, now);
        break;
      case LineEditor::Result::eof:
      case LineEditor::Result::interrupt:
        exitCode_ = 0;
        break;
    }
  }
}

void ChatSession::resized(int columns) {
  columns_ = columns;
  editor_.setColumns(columns);
  showUpdate();  // the note may fit now, or no longer
  redraw_ = true;
}

void ChatSession::terminalClosed() { exitCode_ = 1; }

void ChatSession::submitted(const std::string& line, Clock::time_point now) {
  const Input input = parseInput(line);
  switch (input.kind) {
    case InputKind::nothing:
      break;
    case InputKind::send:
      if (link_ == Link::connected) {
        outbox_ += input.text;
        outbox_ += '\n';
        ++awaitedEchoes_;
      } else {
        queueLine(dimmed("not connected: the line is kept, to send once connected again"));
        keepTyped(line);
      }
      break;
    case InputKind::quit:
      exitCode_ = 0;
      break;
    case InputKind::help: {
      const std::string help = helpText();
      for (size_t start = 0; start < help.size();) {
        const size_t end = std::min(help.find('\n', start), help.size());
        queueLine(help.substr(start, end - start));
        start = end + 1;
      }
      break;
    }
    case InputKind::update:
      update_.requested();
      showUpdate();
      break;
    case InputKind::reconnect:
      nextWait_ = kFirstWait;
      if (link_ == Link::discovering || link_ == Link::connecting) {
        // The attempt under way is the one asked for.
        queueLine(dimmed("already reconnecting"));
        break;
      }
      queueLine(dimmed("reconnecting"));
      // How the connection ends is decided by what it still owes, before that goes with it.
      if (link_ == Link::connected) letGo_ = LetGo{ending(), std::move(outbox_)};
      link_ = Link::waiting;
      outbox_.clear();
      awaitedEchoes_ = 0;
      nextAttempt_ = now;
      break;
    case InputKind::unknown:
      queueLine(dimmed("unknown command " + safeForTerminal(line.substr(0, line.find(' '))) +
                       " (/help lists the commands; start a message with // to send a /)"));
      break;
    case InputKind::tooLong:
      queueLine(dimmed("not sent: the line is longer than the server's limit of " +
                       groupedNumber(kMaxLineBytes) + " bytes"));
      keepTyped(line);
      break;
  }
}

// Puts a line that could not go out back into the editor.
void ChatSession::keepTyped(const std::string& line) {
  std::string unused;
  editor_.apply(Key{KeyCode::text, line}, unused);
}

void ChatSession::received(std::string_view bytes) {
  if (link_ != Link::connected) return;
  std::vector<std::string> lines;
  incoming_.feed(bytes, lines);
  for (const std::string& line : lines) lineReceived(line);
}

void ChatSession::lineReceived(const std::string& line) {
  const ChatLine parsed = parseChatLine(line);
  if (parsed.kind == LineKind::username && myName_.empty()) {
    myName_ = std::string(parsed.name);
    std::string joined = "connected to " + address_ + " as " + safeForTerminal(parsed.name);
    if (!nameNote_.empty()) joined += " (" + safeForTerminal(nameNote_) + ")";
    nameNote_.clear();
    queueLine(joined);
    update_.joined();
    return;
  }
  if (parsed.kind == LineKind::self && awaitedEchoes_ > 0) --awaitedEchoes_;
  const Shown shown = present(parsed, myName_, settings_.color);
  if (!shown.visible) return;
  queueLine(shown.text);
  if (shown.bell) screen_ += '\a';
}

void ChatSession::sent(size_t count) { outbox_.erase(0, count); }

Ending ChatSession::ending() const {
  return awaitedEchoes_ == 0 && outbox_.empty() ? Ending::reset : Ending::orderly;
}

std::optional<LetGo> ChatSession::takeLetGo() { return std::exchange(letGo_, std::nullopt); }

void ChatSession::connectionLost(const std::string& reason, Clock::time_point now) {
  if (link_ != Link::connected) return;
  link_ = Link::waiting;
  outbox_.clear();
  awaitedEchoes_ = 0;
  nextAttempt_ = now + kFirstWait;
  nextWait_ = kFirstWait * 2;
  queueLine(dimmed("connection to " + address_ + " lost: " + reason + "; reconnecting in " +
                   secondsText(kFirstWait)));
}

SessionTask ChatSession::takeTask(Clock::time_point now) {
  if (link_ == Link::connecting && taskOwed_) {
    taskOwed_ = false;
    return {SessionTask::Kind::connect, target_};
  }
  if (link_ != Link::waiting || now < nextAttempt_ || finished()) return {};
  if (settings_.discovered) {
    link_ = Link::discovering;
    return {SessionTask::Kind::discover, {}};
  }
  link_ = Link::connecting;
  target_ = settings_.server;
  return {SessionTask::Kind::connect, target_};
}

void ChatSession::discovered(const DiscoveryResult& result, Clock::time_point now) {
  if (link_ != Link::discovering) return;
  if (result.portTaken) {
    retryLater("UDP port 9001, where discovery's answers arrive, is taken on this host", now);
  } else if (!result.status.ok()) {
    retryLater(cannotDiscoverMessage(result.status.error), now);
  } else if (result.servers.empty()) {
    retryLater("no server answered discovery", now);
  } else {
    link_ = Link::connecting;
    target_ = result.servers.front();
    taskOwed_ = true;
  }
}

void ChatSession::connected(const std::string& address, const SourceReport& source) {
  if (link_ != Link::connecting) return;
  link_ = Link::connected;
  address_ = address;
  noteSource(source, false);
  awaitedEchoes_ = 0;
  myName_.clear();
  incoming_.reset();
  nextWait_ = kFirstWait;
}

void ChatSession::connectFailed(const Status& status, Clock::time_point now) {
  if (link_ != Link::connecting) return;
  retryLater(cannotConnectText(target_, kChatPort, status.error), now);
}

void ChatSession::updateChecked(const CheckResult& result) {
  update_.checked(result);
  showUpdate();
}

void ChatSession::updateProgressed(const DownloadProgress& progress) {
  update_.progressed(progress);
  showUpdate();
}

void ChatSession::updateDownloaded(const DownloadResult& result) {
  update_.downloaded(result);
  showUpdate();
  if (!update_.readyFile().empty()) exitCode_ = 0;
}

// The self-update's lines above the input row (they name URLs and servers' answers: made
// safe), and its note in the row's prompt.
void ChatSession::showUpdate() {
  for (const std::string& line : update_.takeLines()) queueLine(dimmed(safeForTerminal(line)));
  std::string note = update_.note();
  if (columns_ < kColumnsForNotes) note.clear();
  if (note == note_) return;
  note_ = std::move(note);
  editor_.setPrompt(note_.empty() ? kPrompt : "[" + note_ + "] " + kPrompt);
  redraw_ = true;
}

void ChatSession::retryLater(const std::string& why, Clock::time_point now) {
  link_ = Link::waiting;
  nextAttempt_ = now + nextWait_;
  queueLine(dimmed(why + "; next try in " + secondsText(nextWait_)));
  nextWait_ = std::min(nextWait_ * 2, std::chrono::seconds(kLongestWait));
}

std::string ChatSession::dimmed(std::string_view text) const {
  if (!settings_.color) return std::string(text);
  return "\x1b[2m" + std::string(text) + "\x1b[0m";
}

void ChatSession::queueLine(const std::string& text) {
  screen_ += text;
  screen_ += "\r\n";
}

std::string ChatSession::takeScreen() {
  std::string out;
  if (finished()) {
    if (!screen_.empty()) out = editor_.clear() + screen_;
    if (!rowCleared_) out += editor_.clear();
    rowCleared_ = true;
  } else if (!screen_.empty()) {
    out = editor_.clear() + screen_ + editor_.render();
  } else if (redraw_) {
    out = editor_.render();
  }
  screen_.clear();
  redraw_ = false;
  return out;
}
