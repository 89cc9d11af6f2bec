// Discovery of a server on the client's own host: the request to 127.0.0.1, and the answer
// "127.0.0.1" of a server without a private address, in a namespace with loopback alone
// (where the broadcasts have no way out).
#include <gtest/gtest.h>

#include <string>

#include "chat_client.h"
#include "chat_under_test.h"
#include "child_process.h"
#include "server_under_test.h"

namespace {

TEST(ChatDiscovery, FindsAServerOnThisHost) {
  ServerProcess server;
  Status s = server.start();
  ASSERT_TRUE(s.ok()) << s.error;

  RunResult r = runProgram(chatCommand({"--discover", "--wait", "1"}), chatTimeout());
  ASSERT_TRUE(r.status.ok()) << r.status.error;
  EXPECT_TRUE(r.exit.exited && r.exit.code == 0) << r.exit.describe() << " " << r.err;
  EXPECT_EQ(r.out, "127.0.0.1\n") << r.err;

  PlainChat chat;
  s = chat.start({});
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_TRUE(chat.send("found here\n").ok());
  s = chat.expectLine("[SELF]found here");
  EXPECT_TRUE(s.ok()) << s.error;
}

}  // namespace
