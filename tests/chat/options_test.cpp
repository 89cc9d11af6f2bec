#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ParsedOptions parse(std::vector<std::string_view> args, const char* noColor = nullptr) {
  return parseOptions(args, noColor);
}

TEST(ChatOptions, Defaults) {
  const ParsedOptions p = parse({});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.server, "");
  EXPECT_FALSE(p.options.discoverOnly);
  EXPECT_EQ(p.options.wait, std::chrono::milliseconds(2000));
  EXPECT_FALSE(p.options.plain);
  EXPECT_TRUE(p.options.color);
}

TEST(ChatOptions, EveryOptionAndTheServer) {
  const ParsedOptions p = parse({"--plain", "--no-color", "--wait", "0.5", "chat.lan"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.server, "chat.lan");
  EXPECT_TRUE(p.options.plain);
  EXPECT_FALSE(p.options.color);
  EXPECT_EQ(p.options.wait, std::chrono::milliseconds(500));

  const ParsedOptions d = parse({"--discover", "--wait=10"});
  ASSERT_TRUE(d.ok()) << d.error;
  EXPECT_TRUE(d.options.discoverOnly);
  EXPECT_EQ(d.options.wait, std::chrono::seconds(10));

  const ParsedOptions u =
      parse({"--update", "--update-from=http://box.lan:8080/quorv", "chat.lan"});
  ASSERT_TRUE(u.ok()) << u.error;
  EXPECT_TRUE(u.options.update);
  EXPECT_EQ(u.options.updateFrom, "http://box.lan:8080/quorv");
  EXPECT_EQ(parse({"--update-from", "http://10.0.0.2/d/"}).options.updateFrom,
            "http://10.0.0.2/d/");

  EXPECT_TRUE(parse({"--new-name", "chat.lan"}).options.newName);
  EXPECT_FALSE(p.options.newName);
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"--version"}).options.version);
  // After "--" a leading minus is part of an operand.
  EXPECT_EQ(parse({"--", "-odd-host"}).options.server, "-odd-host");
}

TEST(ChatOptions, NoColorFromTheEnvironmentWhenSetAndNotEmpty) {
  EXPECT_FALSE(parse({}, "1").options.color);
  EXPECT_FALSE(parse({}, "anything").options.color);
  EXPECT_TRUE(parse({}, "").options.color);
}

TEST(ChatOptions, UsageErrors) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--wait"},
      {"--wait", "0"},
      {"--wait", "-1"},
      {"--wait", "2s"},
      {"--wait", "99999"},
      {"--wait", "nan"},
      {"--bogus"},
      {"-x"},
      {"a", "b"},
      {"--plain=yes"},
      {"--discover", "a"},
      {""},
      {"--update-from"},
      {"--update-from", "https://box.lan/"},
      {"--update-from=ftp://x/"},
      {"--update=yes"},
      {"--update", "--discover"},
      {"--new-name", "--discover"},
      {"--new-name", "--update"},
      {"--new-name=yes"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (std::string_view a : args) shown.append("[").append(a).append("]");
    const ParsedOptions p = parse(args);
    EXPECT_FALSE(p.ok()) << shown;
    EXPECT_FALSE(p.error.empty()) << shown;
  }
}

TEST(ChatOptions, VersionTextNamesTheProjectVersion) {
  EXPECT_EQ(versionText(), std::string("quorv-chat ") + QUORV_VERSION + "\n");
}

}  // namespace
