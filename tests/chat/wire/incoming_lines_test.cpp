#include "wire/incoming_lines.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> feedInPieces(IncomingLines& lines, std::string_view bytes, size_t piece) {
  std::vector<std::string> out;
  for (size_t i = 0; i < bytes.size(); i += piece) lines.feed(bytes.substr(i, piece), out);
  return out;
}

TEST(ChatIncomingLines, LinesWhateverTheChunking) {
  const std::string stream = "[USERNAME]a\n[SYSTEM]a joined\n\nb|hi\npartial";
  for (size_t piece : {1, 2, 5, 100}) {
    IncomingLines lines;
    EXPECT_EQ(feedInPieces(lines, stream, piece),
              (std::vector<std::string>{"[USERNAME]a", "[SYSTEM]a joined", "", "b|hi"}))
        << piece;
  }
}

TEST(ChatIncomingLines, ALineOverTheLimitIsCutAndMarkedAndTheRestDropped) {
  for (size_t piece : {1, 3, 7, 1000}) {
    IncomingLines lines(8);
    // "12345678" fits exactly; the next line has ten bytes, then the one after is whole again.
    const std::vector<std::string> out = feedInPieces(lines, "12345678\nabcdefghij\nnext\n", piece);
    EXPECT_EQ(out,
              (std::vector<std::string>{"12345678", "abcdefgh" + std::string(kCutMark), "next"}))
        << piece;
  }
}

TEST(ChatIncomingLines, ACutNeverSplitsACharacter) {
  IncomingLines lines(8);
  std::vector<std::string> out;
  lines.feed("abcdef\xF0\x9F\xA7\xAC-tail\n", out);  // the emoji is bytes 6 to 9
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "abcdef" + std::string(kCutMark));
}

TEST(ChatIncomingLines, TinyLimitsCutWithoutSplittingACharacter) {
  const struct {
    size_t limit;
    std::string kept;  // before the mark
  } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {4, "a\xC3\xA9"}};
  for (const auto& c : cases) {
    IncomingLines lines(c.limit);
    std::vector<std::string> out;
    lines.feed("a\xC3\xA9\xE2\x82\xAC!\nok\n", out);
    ASSERT_EQ(out.size(), 2u) << c.limit;
    EXPECT_EQ(out[0], c.kept + std::string(kCutMark)) << c.limit;
  }
}

TEST(ChatIncomingLines, ResetForgetsAnUnfinishedLine) {
  IncomingLines lines;
  std::vector<std::string> out;
  lines.feed("half", out);
  lines.reset();
  lines.feed("whole\n", out);
  EXPECT_EQ(out, (std::vector<std::string>{"whole"}));
}

}  // namespace
