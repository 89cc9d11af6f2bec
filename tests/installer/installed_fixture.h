// A fresh prefix with setup.exe installed silently and the service running, and what the
// tests ask of it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
  std::string log() const { return readFile(prefix.drive(kLogDir) / "server.log"); }
  // How many lines of the log hold `text`.
  int logLines(const std::string& text) const;
  // A client connects to port 8000 (retrying while the server starts) and is named.
  ::testing::AssertionResult clientIsNamed(std::string* name = nullptr) const;
  // `reg query` of a key: its output, or "" when the key does not exist.
  std::string regQuery(const std::string& key) const;

  FreshPrefix prefix;
};
