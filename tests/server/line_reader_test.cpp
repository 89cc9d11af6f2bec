#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_reader.h"
#include "net.h"

namespace {

// A stream that hands out `data` in pieces of the given sizes, then fails with `end`.
struct ChunkedStream {
  std::string data;
  std::vector<size_t> pieces;
  Status end = Status::failure(FailureKind::endOfStream, "EOF");
  size_t offset = 0, piece = 0;

  ReadResult operator()(char* out, size_t capacity) {
    if (offset == data.size()) return {0, end};
    size_t n = piece < pieces.size() ? pieces[piece++] : data.size();
    n = std::min({n, capacity, data.size() - offset});
    data.copy(out, n, offset);
    offset += n;
    return {n, Status::success()};
  }
};

std::vector<std::string> readAll(ChunkedStream& stream, Status& last) {
  LineReader reader;
  std::vector<std::string> lines;
  std::string line;
  while ((last = readLine(reader, line, stream)).ok()) lines.push_back(line);
  return lines;
}

TEST(LineReader, SameLinesHoweverTheBytesArrive) {
  const std::string data =
      "hello\nworld\r\n\n" + std::string(10000, 'x') + "\n" + std::string(4096, 'y') + "\nend\n";
  const std::vector<std::string> expected = {
      "hello\n", "world\r\n", "\n", std::string(10000, 'x') + "\n", std::string(4096, 'y') + "\n",
      "end\n"};
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    ChunkedStream stream{data, {}};
    std::uniform_int_distribution<size_t> size(1, round % 2 ? 7 : 5000);
    for (int i = 0; i < 4000; ++i) stream.pieces.push_back(size(random));
    Status last;
    EXPECT_EQ(readAll(stream, last), expected);
    EXPECT_TRUE(last.is(FailureKind::endOfStream)) << last.error;
  }
}

TEST(LineReader, BytesAfterTheLastLineFeedAreDropped) {
  ChunkedStream stream{"one\npartial", {2, 3, 100}, Status::failure("Connection reset by peer")};
  Status last;
  EXPECT_EQ(readAll(stream, last), std::vector<std::string>{"one\n"});
  EXPECT_TRUE(last.is(FailureKind::other)) << last.error;
  EXPECT_EQ(last.error, "Connection reset by peer");
}

TEST(LineReader, LinesUpToTheLimitPassLongerOnesFail) {
  const std::string longest(kMaxLineBytes, 'a');
  {
    ChunkedStream stream{longest + "\nnext\n", {}};
    Status last;
    EXPECT_EQ(readAll(stream, last), (std::vector<std::string>{longest + "\n", "next\n"}));
    EXPECT_TRUE(last.is(FailureKind::endOfStream)) << last.error;
  }
  {
    ChunkedStream stream{"ok\n" + longest + "a\n", {}};
    Status last;
    EXPECT_EQ(readAll(stream, last), std::vector<std::string>{"ok\n"});
    EXPECT_TRUE(last.is(FailureKind::lineTooLong)) << last.error;
    EXPECT_EQ(last.error, "line too long");
  }
  {
    // An endless line fails as soon as it is too long, without waiting for more input.
    ChunkedStream stream{
        std::string(kMaxLineBytes + 1, 'b'), {}, Status::failure("must not be reached")};
    Status last;
    EXPECT_TRUE(readAll(stream, last).empty());
    EXPECT_TRUE(last.is(FailureKind::lineTooLong)) << last.error;
  }
}

}  // namespace
