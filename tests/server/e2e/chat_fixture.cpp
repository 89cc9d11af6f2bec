#include "chat_fixture.h"

void ChatTest::SetUp() {
  Status started = server.start();
  ASSERT_TRUE(started.ok()) << started.error;
}

void ChatTest::TearDown() { server.stop(); }

std::string joinText(const std::string& name) {
  return "[SYSTEM]" + name + " joined QUORV server\n";
}

std::string leaveText(const std::string& name) { return "[SYSTEM]" + name + " left the chat\n"; }

std::string numberedText(int n, size_t size) {
  // Not "#" + std::to_string(n): GCC 12 at -O3 warns falsely there (-Wrestrict, GCC bug 105329).
  std::string text = "#";
  text += std::to_string(n);
  text += ' ';
  text.resize(size, static_cast<char>('a' + n % 26));
  return text;
}

testing::AssertionResult receives(TcpClient& client, const std::string& expected) {
  std::string line;
  Status s = client.readLine(line, replyTimeout());
  if (!s.ok()) {
    return testing::AssertionFailure()
           << "expected " << quoteBytes(expected) << ", but " << s.error;
  }
  if (line != expected) {
    return testing::AssertionFailure()
           << "expected " << quoteBytes(expected) << "\n     got " << quoteBytes(line);
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult receivesSystemLine(TcpClient& client, const std::string& text) {
  if (testing::AssertionResult r = receives(client, text); !r) return r;
  if (testing::AssertionResult r = receives(client, "\n"); !r) {
    return r << " (the empty line after " << quoteBytes(text) << ")";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult receivesNothing(TcpClient& client) {
  // Long enough for a stray line to arrive over loopback, short enough to use freely.
  auto quiet =
      serverTarget().underWine ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(300);
  Status s = client.expectSilence(quiet);
  if (!s.ok()) return testing::AssertionFailure() << s.error;
  return testing::AssertionSuccess();
}

testing::AssertionResult joinChat(TcpClient& client, const TcpClientOptions& options,
                                  std::string& name) {
  Status s = client.connect(options);
  if (!s.ok()) return testing::AssertionFailure() << s.error;
  std::string line;
  s = client.readLine(line, replyTimeout());
  if (!s.ok()) return testing::AssertionFailure() << "no name announcement: " << s.error;
  const std::string tag = "[USERNAME]";
  if (line.compare(0, tag.size(), tag) != 0 || line.size() <= tag.size() + 1) {
    return testing::AssertionFailure() << "not a name announcement: " << quoteBytes(line);
  }
  name = line.substr(tag.size(), line.size() - tag.size() - 1);
  return receivesSystemLine(client, joinText(name));
}

testing::AssertionResult joinPair(TcpClient& first, std::string& firstName, TcpClient& second,
                                  const TcpClientOptions& secondOptions, std::string& secondName) {
  if (auto joined = joinChat(first, firstName); !joined) return joined;
  if (auto joined = joinChat(second, secondOptions, secondName); !joined) return joined;
  return receivesSystemLine(first, joinText(secondName));
}
