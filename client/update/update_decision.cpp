#include "update_decision.h"

UpdateVerdict decideUpdate(const UpdateFacts& facts) {
  if (!facts.keyBuiltIn) return UpdateVerdict::updatesOff;
  if (!facts.signatureReadable) return UpdateVerdict::unreadableSignature;
  if (!facts.keyIdMatches) return UpdateVerdict::foreignKey;
  if (!facts.commentVerifies) return UpdateVerdict::forgedComment;
  // From here on the comment is the key owner's own word.
  if (!facts.commentReadable) return UpdateVerdict::unreadableComment;
  if (!facts.namesThisProgram) return UpdateVerdict::otherProgram;
  if (!facts.namesThisPlatform) return UpdateVerdict::otherPlatform;
  if (!facts.versionReadable) return UpdateVerdict::unreadableVersion;
  if (facts.versionOrder < 0) return UpdateVerdict::olderVersion;
  if (facts.versionOrder == 0) return UpdateVerdict::sameVersion;
  // A pre-release is for those who chose one: a release is never moved onto it.
  if (facts.offersPreRelease && !facts.runsPreRelease) return UpdateVerdict::preRelease;
  if (!facts.replaceable) return UpdateVerdict::notReplaceable;
  switch (facts.file) {
    case OfferedFile::notFetched:
      return UpdateVerdict::fetchFile;
    case OfferedFile::tooLarge:
      return UpdateVerdict::fileTooLarge;
    case OfferedFile::forged:
      return UpdateVerdict::forgedFile;
    case OfferedFile::verified:
      return UpdateVerdict::install;
  }
  return UpdateVerdict::forgedFile;
}

SetupVerdict decideSetup(const SetupFacts& facts) {
  if (!facts.signatureReadable || !facts.keyIdMatches || !facts.commentVerifies ||
      !facts.commentReadable || !facts.namesSetup || !facts.namesThisPlatform ||
      !facts.namesOfferedVersion) {
    return SetupVerdict::notOffered;
  }
  switch (facts.file) {
    case OfferedFile::notFetched:
      return SetupVerdict::fetchFile;
    case OfferedFile::tooLarge:
      return SetupVerdict::fileTooLarge;
    case OfferedFile::forged:
      return SetupVerdict::forgedFile;
    case OfferedFile::verified:
      return SetupVerdict::run;
  }
  return SetupVerdict::forgedFile;
}
