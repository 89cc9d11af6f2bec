// Long lines: relayed whole up to 65,536 bytes; a client whose unfinished line grows past
// that is ended, and the others are served on.
#include <string>

#include "chat_fixture.h"

namespace {

constexpr size_t kLongestLine = 65536;

// Text that shows where a cut or a lost chunk happened: every 10 bytes carry their offset.
std::string patterned(size_t size) {
  std::string text;
  while (text.size() < size) {
    std::string piece = std::to_string(text.size());
    piece.resize(10, '.');
    text += piece;
  }
  text.resize(size);
  return text;
}

TEST_F(ChatTest, LongLinesAreRelayedWhole) {
  TcpClient a, b;
  std::string aName, bName;
  ASSERT_TRUE(joinPair(a, aName, b, bName));

  for (size_t size : {size_t{10000}, kLongestLine}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::string text = patterned(size);
    Status s = a.send(text + "\n");
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_TRUE(receives(a, "[SELF]" + text + "\n"));
    EXPECT_TRUE(receives(b, aName + "|" + text + "\n"));
  }
}

TEST_F(ChatTest, LineTooLongEndsOnlyItsClient) {
  TcpClient observer, talker;
  std::string observerName, talkerName;
  ASSERT_TRUE(joinPair(observer, observerName, talker, talkerName));

  // One byte past the limit and no line feed: the server need not wait for more to know.
  Status s = talker.send(patterned(kLongestLine + 1));
  ASSERT_TRUE(s.ok()) << s.error;

  s = server.waitForConsoleLine("[DEBUG] Client read error (" + talkerName + "): line too long",
                                replyTimeout());
  EXPECT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receivesSystemLine(observer, leaveText(talkerName)));
  s = talker.readUntilClosed(replyTimeout());
  EXPECT_TRUE(s.ok()) << "the server kept the connection open: " << s.error;
  EXPECT_EQ(talker.pending(), "") << "the too long line was relayed";

  s = observer.send("still served\n");
  ASSERT_TRUE(s.ok()) << s.error;
  EXPECT_TRUE(receives(observer, "[SELF]still served\n"));
}

}  // namespace
