// The self-update of interactive mode, driven alone: what it asks the loop to do, what it says,
// and what the input row shows, for each way a check or a download can end.
#include "self_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

CheckResult outcome(CheckOutcome kind, std::string line) {
  CheckResult result;
  result.outcome = kind;
  result.line = std::move(line);
  if (kind == CheckOutcome::available) result.offer.version = "1.1.0";
  return result;
}

const CheckResult kAvailable = outcome(CheckOutcome::available, "quorv-chat 1.1.0 is available");

DownloadResult downloadedOk() {
  DownloadResult result;
  result.ok = true;
  result.line = "downloaded and checked quorv-chat 1.1.0 (300 bytes)";
  result.file = "/home/u/quorv/quorv-chat.download-0123456789abcdef";
  return result;
}

TEST(SelfUpdate, OnceJoinedItChecksQuietlyAndOffersANewerVersion) {
  SelfUpdate update;
  EXPECT_EQ(update.takeJob(), UpdateJob::none);
  update.joined();
  EXPECT_EQ(update.takeJob(), UpdateJob::check);
  EXPECT_EQ(update.takeJob(), UpdateJob::none);  // once
  EXPECT_EQ(update.note(), "");                  // in the background: nothing in the row
  update.checked(kAvailable);
  EXPECT_EQ(update.takeLines(), Lines{"quorv-chat 1.1.0 is available: type /update to install it"});
  EXPECT_EQ(update.offer().version, "1.1.0");

  // Joining again (a reconnect) checks no more.
  update.joined();
  EXPECT_EQ(update.takeJob(), UpdateJob::none);

  // /update downloads what was offered, its progress in the row.
  update.requested();
  EXPECT_EQ(update.takeJob(), UpdateJob::download);
  EXPECT_EQ(update.note(), "update");
  update.progressed({150, 600});
  EXPECT_EQ(update.note(), "update 25%");
  update.progressed({1572864, std::nullopt});  // no length given
  EXPECT_EQ(update.note(), "update 1.5 MiB");
  update.requested();
  EXPECT_EQ(update.takeLines(), Lines{"already downloading quorv-chat 1.1.0"});
  EXPECT_EQ(update.takeJob(), UpdateJob::none);

  update.downloaded(downloadedOk());
  EXPECT_EQ(update.takeLines(), Lines{"downloaded and checked quorv-chat 1.1.0 (300 bytes)"});
  EXPECT_EQ(update.readyFile(), "/home/u/quorv/quorv-chat.download-0123456789abcdef");
  EXPECT_FALSE(update.working());
}

// Unasked, only a newer version is worth a word; asked, every outcome is said.
TEST(SelfUpdate, TheBackgroundCheckSaysOnlyWhatIsNewerAndAskedChecksSayEverything) {
  const struct {
    CheckResult result;
    bool saidUnasked;
  } cases[] = {
      {outcome(CheckOutcome::upToDate, "quorv-chat 1.0.0 is up to date"), false},
      {outcome(CheckOutcome::noSource,
               "no update found at http://h:8080/downloads/x.minisig: "
               "no answer from h within 5 s"),
       false},
      {outcome(CheckOutcome::refused,
               "refused the update at http://h:8080/downloads/x.minisig: "
               "signed with another key (A, not B)"),
       false},
      {outcome(CheckOutcome::updatesOff, "updates are switched off in this build of quorv-chat"),
       false},
      {outcome(CheckOutcome::notReplaceable,
               "quorv-chat 1.1.0 is available, but this copy, /usr/bin/quorv-chat, belongs to the "
               "quorv package: update the package instead"),
       true},
  };
  for (const auto& c : cases) {
    SelfUpdate background;
    background.joined();
    ASSERT_EQ(background.takeJob(), UpdateJob::check);
    background.checked(c.result);
    EXPECT_EQ(background.takeLines(), c.saidUnasked ? Lines{c.result.line} : Lines{})
        << c.result.line;

    // /update afterwards checks afresh and says what it found.
    background.requested();
    EXPECT_EQ(background.takeLines(), Lines{"checking for an update"});
    EXPECT_EQ(background.takeJob(), UpdateJob::check);
    EXPECT_EQ(background.note(), "checking");
    background.checked(c.result);
    EXPECT_EQ(background.takeLines(), Lines{c.result.line});
    EXPECT_EQ(background.takeJob(), UpdateJob::none);
    EXPECT_FALSE(background.working());
  }
}

TEST(SelfUpdate, UpdateDuringTheBackgroundCheckWaitsForItThenDownloads) {
  SelfUpdate update;
  update.joined();
  ASSERT_EQ(update.takeJob(), UpdateJob::check);
  update.requested();
  update.requested();
  EXPECT_EQ(update.takeLines(), Lines{"checking for an update"});
  EXPECT_EQ(update.takeJob(), UpdateJob::none);  // the check under way answers
  update.checked(kAvailable);
  EXPECT_EQ(update.takeLines(), Lines{"quorv-chat 1.1.0 is available"});
  EXPECT_EQ(update.takeJob(), UpdateJob::download);
}

TEST(SelfUpdate, AFailedDownloadSaysWhyAndTheNextUpdateChecksAfresh) {
  SelfUpdate update;
  update.joined();
  (void)update.takeJob();
  update.checked(kAvailable);
  update.requested();
  ASSERT_EQ(update.takeJob(), UpdateJob::download);
  (void)update.takeLines();

  DownloadResult refused;
  refused.line =
      "refused http://h:8080/downloads/quorv-chat-linux-x86_64: its signature does not "
      "verify (it is not the file that was signed)";
  update.downloaded(refused);
  EXPECT_EQ(update.takeLines(), Lines{refused.line});
  EXPECT_EQ(update.readyFile(), "");
  EXPECT_EQ(update.note(), "");
  // Outcomes of work nobody asked for any more are ignored.
  update.downloaded(downloadedOk());
  EXPECT_EQ(update.readyFile(), "");

  update.requested();
  EXPECT_EQ(update.takeJob(), UpdateJob::check);
}

// A copy that setup.exe installed: the background check names the new release's setup.exe
// without fetching it; /update downloads it, and its line names the checked copy, which is
// never handed over.
TEST(SelfUpdate, ASetupIsDownloadedOnlyWhenAskedAndNamedNotHandedOver) {
  const std::string instead =
      "quorv-chat 1.1.0 is available, but this copy, C:\\Program Files\\QUORV\\quorv-chat.exe, "
      "was installed by setup.exe: run the new release's setup.exe instead";
  CheckResult offered = outcome(CheckOutcome::setupOffered, instead);
  offered.offer.version = "1.1.0";
  offered.offer.setup = true;

  SelfUpdate update;
  update.joined();
  ASSERT_EQ(update.takeJob(), UpdateJob::check);
  update.checked(offered);
  EXPECT_EQ(update.takeLines(), Lines{instead + "; type /update to download it"});
  EXPECT_EQ(update.takeJob(), UpdateJob::none);

  update.requested();
  EXPECT_EQ(update.takeJob(), UpdateJob::download);
  EXPECT_TRUE(update.offer().setup);
  update.progressed({300, 600});
  EXPECT_EQ(update.note(), "update 50%");
  update.requested();
  EXPECT_EQ(update.takeLines(), Lines{"already downloading quorv-1.1.0-setup.exe"});

  DownloadResult downloaded;
  downloaded.ok = downloaded.setup = true;
  downloaded.file = "C:\\Users\\u\\AppData\\Local\\Temp\\quorv-update-01\\quorv-1.1.0-setup.exe";
  downloaded.line = instead + " (" + downloaded.file + ")";
  update.downloaded(downloaded);
  EXPECT_EQ(update.takeLines(), Lines{downloaded.line});
  EXPECT_EQ(update.readyFile(), "");
  EXPECT_FALSE(update.working());
  EXPECT_EQ(update.note(), "");

  // Asked at once: one line, the download's.
  SelfUpdate asked;
  asked.requested();
  ASSERT_EQ(asked.takeJob(), UpdateJob::check);
  asked.checked(offered);
  EXPECT_EQ(asked.takeLines(), Lines{"checking for an update"});
  EXPECT_EQ(asked.takeJob(), UpdateJob::download);
}

}  // namespace
