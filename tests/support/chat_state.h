// Where quorv-chat keeps its source port (its name) while a test runs it: a fresh folder of the
// test's own, so that no test touches the real user's files, nor meets another test's port.
//   natively: XDG_STATE_HOME names the folder, in this process's environment, which the
//     programs it starts inherit (tmux's server included);
//   under Wine: the folder is bind-mounted over the prefix's %LOCALAPPDATA%\QUORV, since Wine
//     takes LOCALAPPDATA from the prefix, not from the environment. Only for a process in a
//     mount namespace of its own (hermetic.h), where the mount is nobody else's.
//
// chatStatePerTest() gives every test of the suite one, made as the test starts and removed as
// it ends (currentChatState()).
#pragma once

#include <string>

#include "status.h"

class ChatStateFolder {
 public:
  ChatStateFolder() = default;
  ChatStateFolder(const ChatStateFolder&) = delete;
  ChatStateFolder& operator=(const ChatStateFolder&) = delete;
  ~ChatStateFolder();  // leave()

  // Makes the folder and points quorv-chat at it, and quorv-chat.exe too where the Wine prefix
  // has its user folder.
  Status enter();
  // Undoes the mount, restores XDG_STATE_HOME and removes the folder.
  void leave();

  // The file that holds the port of quorv-chat (`wine`: of quorv-chat.exe), as this process
  // sees it.
  std::string portFile(bool wine) const;
  // The folder, for a test of its own: natively quorv-chat's state folder is `folder()/state`,
  // under Wine its %LOCALAPPDATA%\QUORV is `folder()/wine`.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string mountPoint_;  // where the prefix has it
  bool hadState_ = false;
  std::string oldState_;
};

// Gives each test of this process a ChatStateFolder of its own (a GoogleTest listener; call it
// before the tests run). A folder that can't be made fails the test.
void chatStatePerTest();

// The running test's folder.
ChatStateFolder& currentChatState();
