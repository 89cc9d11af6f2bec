// A fresh prefix with setup.exe installed silently and the service running, and what the
// tests ask of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "file_bytes.h"
#include "tcp_client.h"
#include "wine_prefix.h"

inline constexpr auto kInstallTime = std::chrono::seconds(120);
inline const std::string kInstallDir = "Program Files/QUORV";
inline const std::string kLogDir = "ProgramData/QUORV/logs";

class Installed : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs `setup` silently; the exit status of setup.exe.
  int install(const std::string& setup, const std::vector<std::string>& extra = {});
  // A service's log: the server's unless named (web.log).
  std::string log(const std::string& file = "server.log") const {
    return readFile(prefix.drive(kLogDir) / file);
  }
  // How many lines of the log hold `text`.
  int logLines(const std::string& text, const std::string& file = "server.log") const;
  // A client connects to port 8000 (retrying while the server starts) and is named.
  ::testing::AssertionResult clientIsNamed(std::string* name = nullptr) const;
  // The response to `GET <path>` from quorv-web on port 8080, retrying while it starts: its
  // status line's code and its body; code 0 when nothing answered.
  std::pair<int, std::string> webGet(const std::string& path) const;
  // Runs the installed uninstall.exe silently and waits until it has finished: it runs on from
  // a copy of itself in the temporary folder, and removes the Add/Remove entry last.
  ::testing::AssertionResult uninstall() const;
  // `reg query` of a key: its output, or "" when the key does not exist.
  std::string regQuery(const std::string& key) const;

  FreshPrefix prefix;
};
