#include "tmux_pane.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "child_process.h"

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

}  // namespace

std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string lastRow(const std::vector<std::string>& screen) {
  for (auto it = screen.rbegin(); it != screen.rend(); ++it) {
    if (!it->empty()) return *it;
  }
  return {};
}

TmuxPane::~TmuxPane() {
  if (socket_.empty()) return;
  (void)tmux({"kill-server"});
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Status TmuxPane::tmux(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = runProgram(argv, std::chrono::seconds(10));
  if (!r.status.ok()) return r.status;
  if (!r.exit.exited || r.exit.code != 0) {
    return Status::failure("tmux " + args.front() + ": " + r.exit.describe() + " " + r.err);
  }
  if (out != nullptr) *out = r.out;
  return Status::success();
}

Status TmuxPane::start(const std::vector<std::string>& argv, int columns, int rows) {
  char pattern[] = "/tmp/quorv-chat-tmux-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return Status::failure("mkdtemp failed");
  folder_ = pattern;
  socket_ = folder_ + "/sock";
  std::string command;
  for (const std::string& word : argv) {
    if (!command.empty()) command.push_back(' ');
    command.append(shellQuote(word));
  }

  return tmux({"new-session", "-d", "-c", folder_, "-x", std::to_string(columns), "-y",
               std::to_string(rows), command});
}

Status TmuxPane::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), names.begin(), names.end());
  return tmux(args);
}

Status TmuxPane::type(const std::string& text) {
  // tmux refuses a command much longer than this; pieces end between characters.
  constexpr size_t kPiece = 4096;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.size(), start + kPiece);
    while (end < text.size() && end > start &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if (Status s = tmux({"send-keys", "-l", text.substr(start, end - start)}); !s.ok()) return s;
    start = end;
  }
  return Status::success();
}

std::vector<std::string> TmuxPane::screen() {
  std::string text;
  if (!tmux({"capture-pane", "-p"}, &text).ok()) return {};
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

std::string TmuxPane::display(const std::string& format) {
  std::string out;
  if (!tmux({"display-message", "-p", format}, &out).ok()) return {};
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Status TmuxPane::waitForScreen(const ScreenPredicate& predicate, std::chrono::milliseconds timeout,
                               const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate(screen())) return Status::success();
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::failure(FailureKind::timedOut,
                             "the screen never showed " + what + "\n" + describe());
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

Status TmuxPane::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return waitForScreen(
      [&](const std::vector<std::string>& rows) {
        for (const std::string& row : rows) {
          if (row.find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout, "\"" + text + "\"");
}

Status TmuxPane::waitForInputRow(const std::string& row, std::chrono::milliseconds timeout) {
  return waitForScreen([&](const std::vector<std::string>& rows) { return lastRow(rows) == row; },
                       timeout, "the input row \"" + row + "\"");
}

std::string TmuxPane::describe() {
  std::string text = "--- screen ---\n";
  for (const std::string& row : screen()) text += row + "\n";
  return text + "--- cursor at column " + display("#{cursor_x}") + " ---";
}
