// The chat line protocol over real connections: joins, self echoes, chat lines, leaves, and
// the console lines that go with them.
#include <string>
#include <vector>

#include "chat_fixture.h"

namespace {

TEST_F(ChatTest, JoinAndLeaveReachEveryoneAndTheConsole) {
  ASSERT_TRUE(server.out().lineCount() >= 1);
  EXPECT_EQ(server.out().lines()[0], kBanner);

  TcpClient a;
  std::string aName;
  ASSERT_TRUE(joinChat(a, aName));
  Status s = server.waitForConsoleLine("[SYSTEM]" + aName + " joined QUORV server", replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;

  TcpClient b;
  std::string bName;
  ASSERT_TRUE(joinChat(b, bName));
  EXPECT_TRUE(receivesSystemLine(a, joinText(bName)));

  // An orderly close: the rest hear of the leave, the leaver does not.
  s = a.closeOrderly(replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_EQ(a.pending(), "") << "the leaving client got more lines";
  EXPECT_TRUE(receivesSystemLine(b, leaveText(aName)));
  EXPECT_TRUE(receivesNothing(b));

  size_t readError = 0;
  size_t leave = 0;
  s = server.waitForConsoleLine("[DEBUG] Client read error (" + aName + "): EOF", readError,
                                replyTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  s = server.waitForConsoleLine("[SYSTEM]" + aName + " left the chat", leave, replyTimeout());
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_LT(readError, leave) << server.describeConsole();
}

TEST_F(ChatTest, MessagesReachTheSenderAsEchoAndTheOthersAsChatLines) {
  TcpClient a, b, c;
  std::string aName, bName, cName;
  ASSERT_TRUE(joinPair(a, aName, b, bName));
  ASSERT_TRUE(joinChat(c, cName));
  ASSERT_TRUE(receivesSystemLine(a, joinText(cName)));
  ASSERT_TRUE(receivesSystemLine(b, joinText(cName)));

  struct Case {
    const char* what;
    TcpClient* sender;
    const std::string* name;
    std::string sent;
    std::string message;  // as relayed
  };
  const std::vector<Case> cases = {
      {"bars are kept, CR LF ends the line", &a, &aName, "hello|with|bars | x\r\n",
       "hello|with|bars | x"},
      {"a client's [SYSTEM] is only chat", &b, &bName, "[SYSTEM]fake joined QUORV server\n",
       "[SYSTEM]fake joined QUORV server"},
      {"a client's [USERNAME] is only chat", &c, &cName, "[USERNAME]fake\n", "[USERNAME]fake"},
      {"UTF-8 and control bytes pass unchanged", &a, &aName,
       "h\xC3\xA9llo \xE2\x9C\x93\x01\x7F\rmid\n", "h\xC3\xA9llo \xE2\x9C\x93\x01\x7F\rmid"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Status s = k.sender->send(k.sent);
    ASSERT_TRUE(s.ok()) << s.error;
    for (TcpClient* client : {&a, &b, &c}) {
      if (client == k.sender) {
        EXPECT_TRUE(receives(*client, "[SELF]" + k.message + "\n"));
      } else {
        EXPECT_TRUE(receives(*client, *k.name + "|" + k.message + "\n"));
      }
    }
  }
  for (TcpClient* client : {&a, &b, &c}) EXPECT_TRUE(receivesNothing(*client));
}

TEST_F(ChatTest, LinesOfOneClientArriveInTheOrderSent) {
  TcpClient a, b;
  std::string aName, bName;
  ASSERT_TRUE(joinPair(a, aName, b, bName));

  // One burst, so the server meets many lines in one read.
  const int count = 200;
  std::string burst;
  for (int i = 0; i < count; ++i) burst += "line " + std::to_string(i) + "\n";
  Status s = a.send(burst);
  ASSERT_TRUE(s.ok()) << s.error;
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(receives(a, "[SELF]line " + std::to_string(i) + "\n")) << "line " << i;
    ASSERT_TRUE(receives(b, aName + "|line " + std::to_string(i) + "\n")) << "line " << i;
  }
}

TEST_F(ChatTest, TrimmedLinesAreRelayedAndBlankOnesAreNot) {
  TcpClient a, b;
  std::string aName, bName;
  ASSERT_TRUE(joinPair(a, aName, b, bName));

  // Blank lines of ASCII and of Unicode white space (U+00A0, U+3000, U+0085), then lines with
  // white space around their text. Only the text may come through.
  const std::string blanks = " \t \r\n\r\n\n\x0B\x0C\n\xC2\xA0\xE3\x80\x80\xC2\x85\n";
  Status s = a.send(blanks + "  padded\t \r\n" + "\xC2\xA0 inner  spaces \xC2\x85\r\n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(a, "[SELF]padded\n"));
  EXPECT_TRUE(receives(b, aName + "|padded\n"));
  EXPECT_TRUE(receives(a, "[SELF]inner  spaces\n"));
  EXPECT_TRUE(receives(b, aName + "|inner  spaces\n"));

  // A byte that is not UTF-8 is not white space: trimming stops at it.
  s = a.send(" \xFF \n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(a, "[SELF]\xFF\n"));
  EXPECT_TRUE(receives(b, aName + "|\xFF\n"));

  s = a.send(blanks);
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receivesNothing(a));
  EXPECT_TRUE(receivesNothing(b));
}

}  // namespace
