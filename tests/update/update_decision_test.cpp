#include <gtest/gtest.h>

#include "update_decision.h"

namespace {

UpdateFacts allHold() {
  UpdateFacts facts;
  facts.keyBuiltIn = facts.signatureReadable = facts.keyIdMatches = facts.commentVerifies = true;
  facts.commentReadable = facts.namesThisProgram = facts.namesThisPlatform = true;
  facts.versionReadable = facts.replaceable = true;
  facts.versionOrder = 1;
  facts.file = OfferedFile::verified;
  return facts;
}

TEST(UpdateDecision, EachRuleAloneAndWhichComesFirst) {
  using V = UpdateVerdict;
  const struct {
    const char* name;
    void (*change)(UpdateFacts&);
    UpdateVerdict verdict;
  } table[] = {
      {"all hold", [](UpdateFacts&) {}, V::install},
      {"not fetched yet", [](UpdateFacts& f) { f.file = OfferedFile::notFetched; }, V::fetchFile},
      {"no key", [](UpdateFacts& f) { f.keyBuiltIn = false; }, V::updatesOff},
      {"unreadable", [](UpdateFacts& f) { f.signatureReadable = false; }, V::unreadableSignature},
      {"foreign key", [](UpdateFacts& f) { f.keyIdMatches = false; }, V::foreignKey},
      {"forged comment", [](UpdateFacts& f) { f.commentVerifies = false; }, V::forgedComment},
      {"odd comment", [](UpdateFacts& f) { f.commentReadable = false; }, V::unreadableComment},
      {"other program", [](UpdateFacts& f) { f.namesThisProgram = false; }, V::otherProgram},
      {"other platform", [](UpdateFacts& f) { f.namesThisPlatform = false; }, V::otherPlatform},
      {"odd version", [](UpdateFacts& f) { f.versionReadable = false; }, V::unreadableVersion},
      {"older", [](UpdateFacts& f) { f.versionOrder = -1; }, V::olderVersion},
      {"same", [](UpdateFacts& f) { f.versionOrder = 0; }, V::sameVersion},
      {"installed", [](UpdateFacts& f) { f.replaceable = false; }, V::notReplaceable},
      {"pre-release", [](UpdateFacts& f) { f.offersPreRelease = true; }, V::preRelease},
      {"pre-release, running one",
       [](UpdateFacts& f) { f.offersPreRelease = f.runsPreRelease = true; }, V::install},
      {"release, running a pre-release", [](UpdateFacts& f) { f.runsPreRelease = true; },
       V::install},
      // Nobody is sent to the package or setup.exe for a pre-release either.
      {"pre-release, installed",
       [](UpdateFacts& f) {
         f.offersPreRelease = true;
         f.replaceable = false;
       },
       V::preRelease},
      {"too large", [](UpdateFacts& f) { f.file = OfferedFile::tooLarge; }, V::fileTooLarge},
      {"forged file", [](UpdateFacts& f) { f.file = OfferedFile::forged; }, V::forgedFile},
      // A forged signature is reported as forged, whatever its comment claims.
      {"foreign key claiming an older version",
       [](UpdateFacts& f) {
         f.keyIdMatches = false;
         f.versionOrder = -1;
       },
       V::foreignKey},
      {"forged comment for another platform",
       [](UpdateFacts& f) {
         f.commentVerifies = false;
         f.namesThisPlatform = false;
       },
       V::forgedComment},
      // Nobody is told to reinstall for a version they already have.
      {"same version, installed by the package",
       [](UpdateFacts& f) {
         f.versionOrder = 0;
         f.replaceable = false;
       },
       V::sameVersion},
      // Nothing is downloaded for a copy that cannot be replaced.
      {"installed, file forged",
       [](UpdateFacts& f) {
         f.replaceable = false;
         f.file = OfferedFile::forged;
       },
       V::notReplaceable},
      {"no key, everything else wrong too",
       [](UpdateFacts& f) {
         f = UpdateFacts{};
         f.versionOrder = -1;
       },
       V::updatesOff},
  };
  for (const auto& row : table) {
    UpdateFacts facts = allHold();
    row.change(facts);
    EXPECT_EQ(decideUpdate(facts), row.verdict) << row.name;
  }
}

}  // namespace
