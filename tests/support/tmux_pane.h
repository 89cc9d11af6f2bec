// A program in a tmux pane of the test's own, driven as a person would: keys in, the screen
// read back. Every tmux call goes to a private server (tmux -S <temporary folder>/sock, no
// configuration file), which the destructor ends.
//
//   TmuxPane pane;
//   ASSERT_TRUE(pane.start({"/path/quorv-chat", "127.0.0.1"}).ok());
//   pane.type("hello");
//   pane.keys({"Enter"});
//   Status s = pane.waitForText("[SELF]", 10s);  // polls the screen until it shows up
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "status.h"

class TmuxPane {
 public:
  TmuxPane() = default;
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;
  ~TmuxPane();

  // Runs `argv` (each word quoted for the shell) in a new detached session of `columns` x
  // `rows`, in a new temporary folder (folder()).
  Status start(const std::vector<std::string>& argv, int columns = 80, int rows = 24);

  // Key names as tmux knows them ("Enter", "C-c", "Left", "BSpace").
  Status keys(const std::vector<std::string>& names);
  // `text` typed literally, character by character.
  Status type(const std::string& text);

  // The visible rows, trailing blanks removed; empty on failure.
  std::vector<std::string> screen();
  // A tmux format about the pane, e.g. "#{cursor_x}" or "#{pane_title}".
  std::string display(const std::string& format);

  using ScreenPredicate = std::function<bool(const std::vector<std::string>&)>;
  // Polls the screen until `predicate` holds; fails with `what` and the last screen.
  Status waitForScreen(const ScreenPredicate& predicate, std::chrono::milliseconds timeout,
                       const std::string& what);
  // Until some row contains `text`.
  Status waitForText(const std::string& text, std::chrono::milliseconds timeout);
  // Until the last non-empty row is exactly `row`.
  Status waitForInputRow(const std::string& row, std::chrono::milliseconds timeout);

  // The screen as text, for failure messages.
  std::string describe();

  const std::string& folder() const { return folder_; }

 private:
  Status tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  std::string folder_;
  std::string socket_;
};

// The last row of `screen` that holds anything.
std::string lastRow(const std::vector<std::string>& screen);

// `word` quoted for sh.
std::string shellQuote(const std::string& word);
