#include "download_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "downloads_folder.h"

namespace fs = std::filesystem;

namespace {

TEST(WebDownloadPath, DecodesOnlyNamesInsideTheFolder) {
  struct Case {
    const char* encoded;
    const char* decoded;  // null: refused
  };
  const Case cases[] = {
      {"", ""},
      {"quorv-chat-linux-x86_64", "quorv-chat-linux-x86_64"},
      {"quorv-chat-windows-x86_64.exe.minisig", "quorv-chat-windows-x86_64.exe.minisig"},
      {"notes%20%26%20more.txt", "notes & more.txt"},
      {"sub/file", "sub/file"},
      {"%E2%9C%93.txt", "\xE2\x9C\x93.txt"},
      {"..", nullptr},
      {"../secret", nullptr},
      {"a/../../secret", nullptr},
      {"%2e%2e/secret", nullptr},
      {"%2E%2E%2Fsecret", nullptr},
      {".%2e", nullptr},
      {".", nullptr},
      {"...", nullptr},  // Windows drops trailing dots: ".." to it
      {"file. ", nullptr},
      {"..%5csecret", nullptr},
      {"a\\b", nullptr},
      {"/etc/passwd", nullptr},
      {"%2fetc%2fpasswd", nullptr},
      {"a//b", nullptr},
      {"C:%5cwin.ini", nullptr},
      {"C:", nullptr},
      {"file.exe:stream", nullptr},
      {"NUL", nullptr},
      {"con.txt", nullptr},
      {"COM1", nullptr},
      {"lpt9.log", nullptr},
      {"a%00b", nullptr},
      {"a%0ab", nullptr},
      {"%", nullptr},
      {"%4", nullptr},
      {"%zz", nullptr},
      {"file*", nullptr},
      // Valid UTF-8 only: Windows converts the name to UTF-16, and refuses anything else by
      // throwing.
      {"%ff", nullptr},
      {"a%80b", nullptr},
      {"%c0%ae%c0%ae/secret", nullptr},  // overlong ".."
      {"%e0%80%ae", nullptr},            // overlong "."
      {"%ed%a0%80.txt", nullptr},        // a surrogate
      {"%f4%90%80%80", nullptr},         // beyond U+10FFFF
      {"%e2%9c", nullptr},               // cut short
      {"%f0%9f%8e%89.txt", "\xF0\x9F\x8E\x89.txt"},
  };
  for (const Case& c : cases) {
    const auto decoded = decodeDownloadPath(c.encoded);
    if (c.decoded == nullptr) {
      EXPECT_FALSE(decoded) << c.encoded << " -> " << decoded.value_or("");
    } else {
      ASSERT_TRUE(decoded) << c.encoded;
      EXPECT_EQ(*decoded, c.decoded);
    }
  }
}

class WebDownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = fs::temp_directory_path() / ("quorv-web-test-" + std::to_string(std::random_device{}()));
    root_ = top_ / "downloads";
    fs::create_directories(root_ / "sub");
    fs::create_directories(top_ / "outside");
    write(root_ / "client.exe", "client");
    write(root_ / "sub" / "inner.txt", "inner");
    write(top_ / "outside" / "secret.txt", "secret");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(top_, ignored);
  }
  static void write(const fs::path& path, const char* text) { std::ofstream(path) << text; }

  // Symbolic links need privileges on Windows; where they can't be made, that part is skipped.
  bool link(const fs::path& target, const fs::path& at) {
    std::error_code ec;
    if (fs::is_directory(target)) {
      fs::create_directory_symlink(target, at, ec);
    } else {
      fs::create_symlink(target, at, ec);
    }
    return !ec;
  }

  fs::path top_;
  fs::path root_;
};

TEST_F(WebDownloadFolder, ResolvesFilesAndTheFolderItself) {
  EXPECT_EQ(resolveDownload(root_, "").kind, DownloadKind::folder);
  const ResolvedDownload file = resolveDownload(root_, "client.exe");
  EXPECT_EQ(file.kind, DownloadKind::file);
  EXPECT_EQ(file.path.filename(), "client.exe");
  EXPECT_EQ(resolveDownload(root_, "sub/inner.txt").kind, DownloadKind::file);
  EXPECT_EQ(resolveDownload(root_, "sub").kind, DownloadKind::missing);
  EXPECT_EQ(resolveDownload(root_, "missing").kind, DownloadKind::missing);
  EXPECT_EQ(resolveDownload(top_ / "no-such-folder", "").kind, DownloadKind::missing);
  EXPECT_EQ(listDownloads(root_), std::vector<std::string>{"client.exe"});
}

TEST_F(WebDownloadFolder, SymbolicLinksOutOfTheFolderLeadNowhere) {
  if (!link(top_ / "outside" / "secret.txt", root_ / "escape.txt") ||
      !link(top_ / "outside", root_ / "escape-dir") ||
      !link(root_ / "client.exe", root_ / "alias.exe")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_EQ(resolveDownload(root_, "escape.txt").kind, DownloadKind::missing);
  EXPECT_EQ(resolveDownload(root_, "escape-dir/secret.txt").kind, DownloadKind::missing);
  EXPECT_EQ(resolveDownload(root_, "alias.exe").kind, DownloadKind::file);
  EXPECT_EQ(listDownloads(root_), (std::vector<std::string>{"alias.exe", "client.exe"}));
}

}  // namespace

// Where each package puts the downloads, seen from where it puts quorv-web.
TEST(ShippedDownloadsFolder, BesideTheProgramOrUnderItsPrefixLib) {
  const struct {
    fs::path program;
    fs::path folder;
  } cases[] = {
      {"/usr/bin/quorv-web", "/usr/lib/quorv/downloads"},
      {"/home/a/quorv-1.0.0-linux-x86_64/usr/bin/quorv-web",
       "/home/a/quorv-1.0.0-linux-x86_64/usr/lib/quorv/downloads"},
      {"/opt/quorv/quorv-web", "/opt/quorv/downloads"},
      {"C:/Program Files/QUORV/quorv-web.exe", "C:/Program Files/QUORV/downloads"},
      // A folder merely ending in "bin" is no prefix's bin/.
      {"/srv/cabin/quorv-web", "/srv/cabin/downloads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shippedDownloadsFolder(c.program).generic_string(), c.folder.generic_string())
        << c.program;
  }
}
