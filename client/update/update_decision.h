// Whether an offered update is taken: every rule of the check in one place, in the order in
// which they are applied. The first rule that fails gives the verdict, so a forged or foreign
// signature is reported as such whatever its comment claims.
#pragma once

#include <optional>

enum class OfferedFile {
  notFetched,  // only the signature has been read so far
  tooLarge,    // over kMaxUpdateBytes
  forged,      // its signature does not verify
  verified,
};

struct UpdateFacts {
  bool keyBuiltIn = false;         // the build carries a public key
  bool signatureReadable = false;  // a prehashed minisign signature
  bool keyIdMatches = false;       // signed with the built-in key's id
  bool commentVerifies = false;    // the global signature over signature and comment holds
  bool commentReadable = false;    // "<program> <version> <platform>"
  bool namesThisProgram = false;   // <program> is quorv-chat
  bool namesThisPlatform = false;  // <platform> is this build's
  bool versionReadable = false;    // <version> is a semantic version
  int versionOrder = 0;            // <version> against the running one: <0, 0, >0
  bool offersPreRelease = false;   // <version> is a pre-release ("1.1.0-rc.1")
  bool runsPreRelease = false;     // so is the running version
  bool replaceable = false;        // the person running it may replace the program file
  OfferedFile file = OfferedFile::notFetched;
};

enum class UpdateVerdict {
  updatesOff,
  unreadableSignature,
  foreignKey,
  forgedComment,
  unreadableComment,
  otherProgram,
  otherPlatform,
  unreadableVersion,
  olderVersion,
  sameVersion,
  preRelease,  // newer, but a pre-release, which only a pre-release takes
  notReplaceable,
  fetchFile,  // every rule that can be checked before the download holds
  fileTooLarge,
  forgedFile,
  install,  // every rule holds: hand the file over
};

UpdateVerdict decideUpdate(const UpdateFacts& facts);

// The new release's setup.exe, for a copy that setup.exe installed (Installation::installer),
// where quorv-chat can't replace itself: it is named to the person, who runs it as
// administrator, only once its own signature holds and its downloaded file verifies. Its
// trusted comment is "quorv-setup <version> <platform>", the version the program's signature
// offered: an older setup.exe's genuine signature, put under the new name, is refused.
struct SetupFacts {
  bool signatureReadable = false;  // a prehashed minisign signature
  bool keyIdMatches = false;
  bool commentVerifies = false;
  bool commentReadable = false;  // "<program> <version> <platform>"
  bool namesSetup = false;       // <program> is quorv-setup
  bool namesThisPlatform = false;
  bool namesOfferedVersion = false;  // <version> is the one the program's signature offers
  OfferedFile file = OfferedFile::notFetched;
};

enum class SetupVerdict {
  notOffered,  // no valid signature of that release's setup.exe: name none
  fetchFile,
  fileTooLarge,
  forgedFile,
  run,  // downloaded and verified: name the local copy
};

SetupVerdict decideSetup(const SetupFacts& facts);
