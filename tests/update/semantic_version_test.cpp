#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic_version.h"
#include "trusted_comment.h"

namespace {

TEST(SemanticVersion, OrdersAsTheStandardDoes) {
  // Semantic Versioning 2.0.0's own example of precedence, and more.
  const std::vector<std::string> ascending = {"0.9.9",
                                              "1.0.0-alpha",
                                              "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta",
                                              "1.0.0-beta",
                                              "1.0.0-beta.2",
                                              "1.0.0-beta.11",
                                              "1.0.0-rc.1",
                                              "1.0.0",
                                              "1.0.1",
                                              "1.1.0",
                                              "1.10.0",
                                              "2.0.0",
                                              "10.0.0",
                                              "18446744073709551615.0.0"};
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const auto a = parseSemanticVersion(ascending[i]);
      const auto b = parseSemanticVersion(ascending[j]);
      ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
      const int order = compareVersions(*a, *b);
      EXPECT_EQ(order < 0, i < j) << ascending[i] << " vs " << ascending[j];
      EXPECT_EQ(order == 0, i == j) << ascending[i] << " vs " << ascending[j];
    }
  }
  // Build metadata orders nothing.
  EXPECT_EQ(compareVersions(*parseSemanticVersion("1.1.0+abc.5"), *parseSemanticVersion("1.1.0")),
            0);
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.0-",
                           "1.0.0-01", "1.0.0-a..b", "1.0.0+", "1.0.0-a_b", " 1.0.0", "1.0.0 ",
                           "1.-1.0", "18446744073709551616.0.0", "1.0.0-rc.1+a+b"}) {
    EXPECT_FALSE(parseSemanticVersion(text)) << text;
  }
}

TEST(TrustedComment, TakesExactlyThreeWordsAndNothingElse) {
  const auto good = parseTrustedComment("quorv-chat 1.1.0 windows-x86_64");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->program, "quorv-chat");
  EXPECT_EQ(good->version, "1.1.0");
  EXPECT_EQ(good->platform, "windows-x86_64");
  EXPECT_EQ(trustedCommentFor("1.1.0", "windows-x86_64"), "quorv-chat 1.1.0 windows-x86_64");

  for (const char* text :
       {"", "quorv-chat 1.1.0", "quorv-chat 1.1.0 linux-x86_64 extra",
        "quorv-chat  1.1.0 linux-x86_64", " quorv-chat 1.1.0 linux-x86_64",
        "quorv-chat 1.1.0 linux-x86_64 ", "quorv-chat\t1.1.0 linux-x86_64",
        "quorv-chat 1.1.0 linux-x86_64\r", "timestamp:1555779966\tfile:quorv-chat-linux-x86_64"}) {
    EXPECT_FALSE(parseTrustedComment(text)) << text;
  }
}

}  // namespace
