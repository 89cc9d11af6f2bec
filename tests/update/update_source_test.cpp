#include <gtest/gtest.h>

#include <string>

#include "installation.h"
#include "platform_name.h"
#include "update_source.h"

namespace {

TEST(UpdateSource, ReadsHttpFolderUrls) {
  const struct {
    const char* url;
    const char* host;
    const char* port;
    const char* target;
  } table[] = {
      {"http://10.0.0.5:8080/downloads/", "10.0.0.5", "8080", "/downloads/"},
      {"http://10.0.0.5:8080/downloads", "10.0.0.5", "8080", "/downloads/"},
      {"HTTP://box.lan", "box.lan", "80", "/"},
      {"http://box.lan/", "box.lan", "80", "/"},
      {"http://[fd00::5]:8080/d/e%20f/", "fd00::5", "8080", "/d/e%20f/"},
      {"http://[::1]/", "::1", "80", "/"},
  };
  for (const auto& row : table) {
    HttpLocation folder;
    const Status parsed = parseUpdateSource(row.url, folder);
    ASSERT_TRUE(parsed.ok()) << row.url << ": " << parsed.error;
    EXPECT_EQ(folder.host, row.host) << row.url;
    EXPECT_EQ(folder.port, row.port) << row.url;
    EXPECT_EQ(folder.target, row.target) << row.url;
  }
}

TEST(UpdateSource, RefusesOtherUrls) {
  for (const char* url :
       {"", "10.0.0.5:8080/downloads/", "ftp://box/", "http://", "http:///downloads/",
        "http://box:0/", "http://box:65536/", "http://box:80x/", "http://user@box/",
        "http://box/a b/", "http://box/?q=1", "http://box/#top", "http://[fd00::5/", "http://[]/",
        "http://[fd00::5]x/", "http://box/\x01/"}) {
    HttpLocation folder;
    EXPECT_FALSE(parseUpdateSource(url, folder).ok()) << url;
  }
  HttpLocation folder;
  EXPECT_NE(
      parseUpdateSource("https://box/downloads/", folder).error.find("https is not supported"),
      std::string::npos);
}

TEST(UpdateSource, TheDefaultIsTheChatServersDownloadsFolder) {
  EXPECT_EQ(urlText(defaultUpdateSource("192.168.1.20")), "http://192.168.1.20:8080/downloads/");
  EXPECT_EQ(urlText(defaultUpdateSource("fd00::5")), "http://[fd00::5]:8080/downloads/");
  EXPECT_EQ(urlText(fileInFolder(defaultUpdateSource("box"), signatureFileName(kWindowsPlatform))),
            "http://box:8080/downloads/quorv-chat-windows-x86_64.exe.minisig");
  EXPECT_EQ(programFileName(kLinuxPlatform), "quorv-chat-linux-x86_64");
  EXPECT_EQ(signatureFileName(kLinuxPlatform), "quorv-chat-linux-x86_64.minisig");
  EXPECT_EQ(programFileName(kWindowsPlatform), "quorv-chat-windows-x86_64.exe");
  EXPECT_EQ(programFileName(kLinuxArm64Platform), "quorv-chat-linux-aarch64");
  EXPECT_EQ(signatureFileName(kLinuxArmhfPlatform), "quorv-chat-linux-armhf.minisig");
}

TEST(Installation, PackagesAndSetupUpdateTheirOwnCopies) {
  const std::string dpkgList = "/.\n/usr\n/usr/bin\n/usr/bin/quorv-chat\n/usr/bin/quorv-server\n";
  const struct {
    InstallationFacts facts;
    Installation expected;
  } table[] = {
      {{"/usr/bin/quorv-chat", dpkgList, false, false}, Installation::package},
      {{"/usr/bin/quorv-chat", dpkgList, false, true}, Installation::package},  // root runs it
      {{"/home/a/quorv/quorv-chat", dpkgList, false, true}, Installation::portable},
      {{"/usr/bin/quorv-chat-old", dpkgList, false, true}, Installation::portable},
      {{"/usr/bin/quorv-chat", "", false, false}, Installation::readOnlyFolder},  // a tarball
      {{"C:\\Program Files\\QUORV\\quorv-chat.exe", "", true, true}, Installation::installer},
      {{"C:\\Users\\a\\quorv\\quorv-chat.exe", "", false, true}, Installation::portable},
  };
  for (const auto& row : table) {
    EXPECT_EQ(judgeInstallation(row.facts), row.expected) << row.facts.programPath;
  }
}

}  // namespace
