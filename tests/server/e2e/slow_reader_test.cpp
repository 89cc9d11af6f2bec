// A client that stops reading: once its buffers are full, the server's write to it times out,
// the client is dropped, and every client that keeps reading still gets every line in order.
#include <chrono>
#include <string>

#include "chat_fixture.h"

namespace {

TEST_F(ChatTest, ClientThatNeverReadsIsDroppedWhileTheOthersAreServed) {
  TcpClient active;
  std::string activeName;
  ASSERT_TRUE(joinChat(active, activeName));

  // The smallest receive buffer the system allows, so the slow client's side fills soon.
  TcpClientOptions tiny;
  tiny.receiveBuffer = 1;
  TcpClient slow;
  std::string slowName;
  ASSERT_TRUE(joinChat(slow, tiny, slowName));
  ASSERT_TRUE(receivesSystemLine(active, joinText(slowName)));

  // One line at a time, each waited for: the stall while the server's write to the slow client
  // runs out its time comes on one of them, and must end within the limit.
  const auto stallTimeout = kWriteLimit + replyTimeout() + std::chrono::seconds(5);
  const size_t lineSize = 60000;
  const int maxLines = 400;  // far more than loopback's buffers hold
  bool leaveSeen = false;
  int linesAfterLeave = 0;
  int sent = 0;
  for (; sent < maxLines && linesAfterLeave < 3; ++sent) {
    const std::string text = numberedText(sent, lineSize);
    Status s = active.send(text + "\n", stallTimeout);
    ASSERT_TRUE(s.ok()) << "line " << sent << ": " << s.error;
    for (;;) {
      std::string line;
      s = active.readLine(line, stallTimeout);
      ASSERT_TRUE(s.ok()) << "waiting for the echo of line " << sent << ": " << s.error;
      if (line == "[SELF]" + text + "\n") break;
      ASSERT_EQ(line, leaveText(slowName))
          << "line " << sent << ": neither its echo nor the slow client's leave";
      ASSERT_FALSE(leaveSeen) << "the leave came twice";
      leaveSeen = true;
      ASSERT_TRUE(receives(active, "\n"));
    }
    if (leaveSeen) ++linesAfterLeave;
  }
  ASSERT_TRUE(leaveSeen) << "the slow client was never dropped after " << sent << " lines of "
                         << lineSize << " bytes\n"
                         << server.describeConsole();

  std::string line;
  auto writeFailed = [&](const std::string& l) {
    return l.rfind("[DEBUG] Error broadcasting to " + slowName + ": ", 0) == 0 ||
           l.rfind("[DEBUG] Error sending system message: ", 0) == 0;
  };
  EXPECT_TRUE(server.out().waitForLine(writeFailed, replyTimeout()))
      << "no console line for the failed write\n"
      << server.describeConsole();
  Status s = server.waitForConsolePrefix("[DEBUG] Client read error (" + slowName + "): ", line,
                                         replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  s = server.waitForConsoleLine("[SYSTEM]" + slowName + " left the chat", replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;

  // The server ended the slow client's connection: behind what is buffered comes its end.
  s = slow.readUntilClosed(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
}

}  // namespace
