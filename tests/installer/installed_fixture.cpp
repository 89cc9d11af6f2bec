#include "installed_fixture.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "child_process.h"
#include "wine.h"

void Installed::SetUp() {
  Status booted = prefix.boot();
  ASSERT_TRUE(booted.ok()) << booted.error;
}

void Installed::TearDown() {
  endPrivateWineserver();
  reapOrphans();
}

int Installed::install(const std::string& setup, const std::vector<std::string>& extra) {
  EXPECT_TRUE(std::filesystem::is_regular_file(setup))
      << setup << " is missing: build the Windows preset first";
  std::vector<std::string> argv = {setup, "/S"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  RunResult result = prefix.run(argv, kInstallTime);
  EXPECT_TRUE(result.status.ok()) << result.status.error;
  const int code = result.exit.exited ? result.exit.code : -1;
  // Some cases expect a refusal; for the others, what Wine said is the only clue to a failure.
  if (code != 0) {
    std::cerr << "setup.exe ended with " << code << "; its output:\n"
              << result.out << result.err << "\n";
  }
  return code;
}

int Installed::logLines(const std::string& text, const std::string& file) const {
  std::istringstream lines(log(file));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

::testing::AssertionResult Installed::clientIsNamed(std::string* name) const {
  TcpClient client;
  std::string line;
  Status last;
  const bool named = pollUntil(
      [&] {
        client = TcpClient();
        last = client.connect(TcpClientOptions{});
        if (!last.ok()) return false;
        last = client.readLine(line, std::chrono::seconds(10));
        return last.ok();
      },
      std::chrono::seconds(40));
  if (!named) return ::testing::AssertionFailure() << "no client named: " << last.error;
  if (!line.starts_with("[USERNAME]"))
    return ::testing::AssertionFailure() << "first line: " << line;
  if (name != nullptr) *name = line.substr(10, line.size() - 11);
  client.closeOrderly();
  return ::testing::AssertionSuccess();
}

std::pair<int, std::string> Installed::webGet(const std::string& path) const {
  std::pair<int, std::string> response{0, ""};
  pollUntil(
      [&] {
        TcpClient client;
        TcpClientOptions options;
        options.port = 8080;
        if (!client.connect(options).ok()) return false;
        if (!client
                 .send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n" +
                       "Connection: close\r\n\r\n")
                 .ok()) {
          return false;
        }
        (void)client.readUntilClosed(std::chrono::seconds(10));
        const std::string& bytes = client.pending();
        const size_t body = bytes.find("\r\n\r\n");
        if (!bytes.starts_with("HTTP/1.1 ") || body == std::string::npos) return false;
        response = {std::atoi(bytes.c_str() + 9), bytes.substr(body + 4)};
        return true;
      },
      std::chrono::seconds(40));
  return response;
}

::testing::AssertionResult Installed::uninstall() const {
  RunResult run = prefix.run({(prefix.drive(kInstallDir) / "uninstall.exe").string(), "/S"});
  if (!run.status.ok()) return ::testing::AssertionFailure() << run.status.error;
  const std::string key = R"(HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUORV)";
  if (!pollUntil([&] { return regQuery(key).empty(); }, std::chrono::seconds(60))) {
    return ::testing::AssertionFailure() << "the uninstaller did not finish";
  }
  return ::testing::AssertionSuccess();
}

std::string Installed::regQuery(const std::string& key) const {
  RunResult result = prefix.run({"reg", "query", key}, std::chrono::seconds(30));
  return result.exit.exited && result.exit.code == 0 ? result.out : "";
}
