#include <gtest/gtest.h>

#include <string>

#include "input/input_command.h"

namespace {

TEST(InputCommand, WhatALineAsksFor) {
  const struct {
    std::string line;
    InputKind kind;
    std::string text;
  } cases[] = {
      {"", InputKind::nothing, ""},
      {" \t ", InputKind::nothing, ""},
      // What the server trims away is blank too: it would drop the line and echo nothing.
      {"\xE3\x80\x80", InputKind::nothing, ""},            // U+3000
      {" \xC2\xA0\xE2\x80\xAF ", InputKind::nothing, ""},  // U+00A0, U+202F
      {"\xE2\x80\x8B", InputKind::send, "\xE2\x80\x8B"},   // U+200B is no white space
      {"\xE3\x80\x80x\xE3\x80\x80", InputKind::send, "\xE3\x80\x80x\xE3\x80\x80"},  // sent as typed
      {"hello | world", InputKind::send, "hello | world"},
      {" /quit", InputKind::send, " /quit"},
      {"/quit", InputKind::quit, ""},
      {"/quit  ", InputKind::quit, ""},
      {"/help", InputKind::help, ""},
      {"/reconnect", InputKind::reconnect, ""},
      {"//quit", InputKind::send, "/quit"},
      {"//", InputKind::send, "/"},
      {"/quit now", InputKind::unknown, "/quit now"},
      {"/QUIT", InputKind::unknown, "/QUIT"},
      {"/", InputKind::unknown, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Input input = parseInput(c.line);
    EXPECT_EQ(input.kind, c.kind);
    EXPECT_EQ(input.text, c.text);
  }
}

TEST(InputCommand, TheServersLimitCountsWhatIsSent) {
  const std::string full(kMaxLineBytes, 'x');
  EXPECT_EQ(parseInput(full).kind, InputKind::send);
  EXPECT_EQ(parseInput(full + "x").kind, InputKind::tooLong);
  EXPECT_EQ(parseInput("/" + full).kind, InputKind::unknown);
  const Input escaped = parseInput("//" + full.substr(1));  // sends "/" and 65,535 bytes
  EXPECT_EQ(escaped.kind, InputKind::send);
  EXPECT_EQ(escaped.text.size(), kMaxLineBytes);
  EXPECT_EQ(parseInput("//" + full).kind, InputKind::tooLong);
}

}  // namespace
