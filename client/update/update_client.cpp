#include "update_client.h"

#include "hand_over.h"
#include "http_get.h"
#include "installation.h"
#include "platform_name.h"
#include "semantic_version.h"
#include "trusted_comment.h"
#include "update_decision.h"
#include "update_files.h"
#include "update_names.h"

namespace {

std::string releaseName(std::string_view version) {
  std::string name(kProgramName);
  name += ' ';
  name += version;
  return name;
}

CheckResult result(CheckOutcome outcome, std::string line) {
  CheckResult checked;
  checked.outcome = outcome;
  checked.line = std::move(line);
  return checked;
}

// Reads the signature file whole (it is small) into `text`.
FetchResult fetchSignature(const HttpLocation& location, std::string& text, std::stop_token stop) {
  HttpGetLimits limits;
  limits.maxBodyBytes = kMaxSignatureBytes;
  HttpGetCallbacks callbacks;
  callbacks.onBody = [&text](std::string_view bytes) {
    text += bytes;
    return Status::success();
  };
  return httpGet(location, limits, callbacks, stop);
}

// The line for a copy that setup.exe installed, without the setup.exe to run.
std::string installerLine(const UpdateSettings& settings, const std::string& version) {
  return releaseName(version) + " is available, but this copy, " + settings.programPath +
         ", was installed by setup.exe: run the new release's setup.exe instead";
}

// The signature of the new release's setup.exe, beside the program's on the source, when it is
// the built-in key's and names that release; nothing otherwise, whatever the reason: the line
// then names no setup.exe.
std::optional<UpdateOffer> signedSetup(const UpdateSettings& settings, const MinisignPublicKey& key,
                                       const std::string& version, std::stop_token stop) {
  UpdateOffer offer{version, fileInFolder(settings.source, setupFileName(version)), key, {}, true};
  std::string text;
  const HttpLocation signatureLocation =
      fileInFolder(settings.source, setupFileName(version) + ".minisig");
  if (!fetchSignature(signatureLocation, text, stop).ok()) return std::nullopt;
  SetupFacts facts;
  facts.signatureReadable = parseMinisignSignature(text, offer.signature).ok();
  facts.keyIdMatches = offer.signature.keyId == key.keyId;
  facts.commentVerifies = verifyTrustedComment(key, offer.signature).ok();
  const std::optional<SignedRelease> release = parseTrustedComment(offer.signature.trustedComment);
  facts.commentReadable = release.has_value();
  if (release) {
    facts.namesSetup = release->program == kSetupProgramName;
    facts.namesThisPlatform = release->platform == settings.platform;
    facts.namesOfferedVersion = release->version == version;
  }
  if (decideSetup(facts) != SetupVerdict::fetchFile) return std::nullopt;
  return offer;
}

std::string notReplaceableLine(const UpdateSettings& settings, const std::string& version,
                               Installation installation) {
  std::string line = releaseName(version) + " is available, but ";
  const std::string& path = settings.programPath;
  switch (installation) {
    case Installation::package:
      return line + "this copy, " + path + ", belongs to the " + std::string(kPackageName) +
             " package: update the package instead (with apt, from the new release's " +
             std::string(kPackageName) + "_" + version + "_amd64.deb)";
    case Installation::installer:
      return installerLine(settings, version);
    case Installation::readOnlyFolder:
      return line + "this copy, " + path + ", cannot be replaced: you may not write to " +
             folderOf(path) + "; update it the way it was installed";
    case Installation::portable:
      break;
  }
  return line + "quorv-updater is missing beside this copy in " + folderOf(path) +
         ": unpack the whole release again to update";
}

// Fetches `offer.file` into `file`, hashing it as it arrives, and judges it: verified, forged
// or too large; or the line that says why the download failed.
struct Fetched {
  OfferedFile file = OfferedFile::notFetched;
  std::string failure;  // when the download itself failed
  uint64_t bytes = 0;
};

Fetched fetchOffered(const UpdateOffer& offer, DownloadFile& file, const std::string& modeFrom,
                     const std::function<void(const DownloadProgress&)>& progress,
                     std::stop_token stop) {
  Fetched fetched;
  FileHasher hasher;
  DownloadProgress state;
  HttpGetLimits limits;
  limits.maxBodyBytes = kMaxUpdateBytes;
  HttpGetCallbacks callbacks;
  callbacks.onHeader = [&](std::optional<uint64_t> length) {
    state.total = length;
    if (progress) progress(state);
  };
  callbacks.onBody = [&](std::string_view bytes) {
    const Status written = file.write(bytes);
    if (!written.ok()) return written;
    hasher.add(bytes);
    state.received += bytes.size();
    if (progress) progress(state);
    return Status::success();
  };
  const FetchResult got = httpGet(offer.file, limits, callbacks, stop);
  fetched.bytes = state.received;
  if (got.failure == FetchFailure::tooLarge) {
    fetched.file = OfferedFile::tooLarge;
    return fetched;
  }
  const std::string failedPrefix = "the download of " + urlText(offer.file) + " failed: ";
  if (!got.ok()) {
    fetched.failure = failedPrefix + got.error;
    return fetched;
  }
  const Status finished = file.finish(modeFrom);
  if (!finished.ok()) {
    fetched.failure = failedPrefix + finished.error;
    return fetched;
  }
  const Status verified = verifyFileHash(offer.key, offer.signature, hasher.finish());
  fetched.file = verified.ok() ? OfferedFile::verified : OfferedFile::forged;
  return fetched;
}

std::string tooLargeLine(const std::string& url) {
  return "refused " + url + ": it is larger than " + std::to_string(kMaxUpdateBytes >> 20) + " MiB";
}

std::string forgedLine(const std::string& url) {
  return "refused " + url + ": its signature does not verify (it is not the file that was signed)";
}

// The new release's setup.exe, into a new folder of the person's own: the line names the
// checked copy, or says why there is none.
DownloadResult downloadSetup(const UpdateSettings& settings, const UpdateOffer& offer,
                             const std::function<void(const DownloadProgress&)>& progress,
                             std::stop_token stop) {
  DownloadResult downloaded;
  downloaded.setup = true;
  const std::string noSetup = installerLine(settings, offer.version) + "; ";
  const std::string url = urlText(offer.file);
  std::string folder;
  const Status made = createPrivateFolder(folder);
  if (!made.ok()) {
    downloaded.line = noSetup + "the download of " + url + " failed: " + made.error;
    return downloaded;
  }
  DownloadFile file;
  const Status created = file.createAt(folder + setupFileName(offer.version));
  Fetched fetched;
  if (created.ok()) {
    fetched = fetchOffered(offer, file, {}, progress, stop);
  } else {
    fetched.failure = "the download of " + url + " failed: " + created.error;
  }

  SetupFacts facts;
  facts.signatureReadable = facts.keyIdMatches = facts.commentVerifies = true;
  facts.commentReadable = facts.namesSetup = facts.namesThisPlatform = true;
  facts.namesOfferedVersion = true;  // all checked by checkForUpdate, which made `offer`
  facts.file = fetched.file;
  switch (fetched.failure.empty() ? decideSetup(facts) : SetupVerdict::notOffered) {
    case SetupVerdict::run:
      downloaded.ok = true;
      downloaded.file = file.keep();
      downloaded.line = installerLine(settings, offer.version) + " (" + downloaded.file + ")";
      return downloaded;
    case SetupVerdict::fileTooLarge:
      downloaded.line = noSetup + tooLargeLine(url);
      break;
    case SetupVerdict::forgedFile:
      downloaded.line = noSetup + forgedLine(url);
      break;
    case SetupVerdict::notOffered:
    case SetupVerdict::fetchFile:
      downloaded.line = noSetup + fetched.failure;
      break;
  }
  file.discard();
  deleteFolderIfEmpty(folder);
  return downloaded;
}

}  // namespace

CheckResult checkForUpdate(const UpdateSettings& settings, std::stop_token stop) {
  UpdateFacts facts;
  facts.keyBuiltIn = !settings.publicKey.empty();
  MinisignPublicKey key;
  if (facts.keyBuiltIn && !parseMinisignPublicKey(settings.publicKey, key).ok()) {
    facts.keyBuiltIn = false;  // CMake checks the key's form; this build is broken otherwise
  }
  if (decideUpdate(facts) == UpdateVerdict::updatesOff) {
    return result(CheckOutcome::updatesOff, "updates are switched off in this build of " +
                                                std::string(kProgramName) +
                                                " (it was built without an update key)");
  }

  const HttpLocation signatureLocation =
      fileInFolder(settings.source, signatureFileName(settings.platform));
  const std::string signatureUrl = urlText(signatureLocation);
  std::string text;
  const FetchResult fetched = fetchSignature(signatureLocation, text, stop);
  if (!fetched.ok()) {
    return result(CheckOutcome::noSource,
                  "no update found at " + signatureUrl + ": " + fetched.error);
  }

  MinisignSignature signature;
  const Status parsed = parseMinisignSignature(text, signature);
  facts.signatureReadable = parsed.ok();
  const Status trusted = verifyTrustedComment(key, signature);
  facts.keyIdMatches = signature.keyId == key.keyId;
  facts.commentVerifies = trusted.ok();
  const std::optional<SignedRelease> release = parseTrustedComment(signature.trustedComment);
  facts.commentReadable = release.has_value();
  std::optional<SemanticVersion> offered;
  if (release) {
    facts.namesThisProgram = release->program == kProgramName;
    facts.namesThisPlatform = release->platform == settings.platform;
    offered = parseSemanticVersion(release->version);
    const std::optional<SemanticVersion> running = parseSemanticVersion(settings.runningVersion);
    facts.versionReadable = offered && running;
    if (facts.versionReadable) {
      facts.versionOrder = compareVersions(*offered, *running);
      facts.offersPreRelease = offered->isPreRelease();
      facts.runsPreRelease = running->isPreRelease();
    }
  }
  Installation installation = Installation::portable;
  bool updaterThere = false;
  if (facts.versionReadable && facts.versionOrder > 0) {
    installation = judgeInstallation(gatherInstallationFacts(settings.programPath));
    updaterThere = fileExists(updaterBeside(settings.programPath));
  }
  facts.replaceable = installation == Installation::portable && updaterThere;

  const std::string refused = "refused the update at " + signatureUrl + ": ";
  switch (decideUpdate(facts)) {
    case UpdateVerdict::updatesOff:
      break;
    case UpdateVerdict::unreadableSignature:
      return result(CheckOutcome::refused, refused + parsed.error);
    case UpdateVerdict::foreignKey:
    case UpdateVerdict::forgedComment:
      return result(CheckOutcome::refused, refused + trusted.error);
    case UpdateVerdict::unreadableComment:
      return result(CheckOutcome::refused, refused + "its trusted comment is not \"" +
                                               std::string(kProgramName) +
                                               " <version> <platform>\"");
    case UpdateVerdict::otherProgram:
      return result(CheckOutcome::refused,
                    refused + "it is " + release->program + ", not " + std::string(kProgramName));
    case UpdateVerdict::otherPlatform:
      return result(CheckOutcome::refused,
                    refused + "it is for " + release->platform + ", not " + settings.platform);
    case UpdateVerdict::unreadableVersion:
      return result(CheckOutcome::refused,
                    refused + "\"" + release->version + "\" is not a version (major.minor.patch)");
    case UpdateVerdict::olderVersion:
      return result(CheckOutcome::upToDate, releaseName(settings.runningVersion) +
                                                " is up to date (the update source offers " +
                                                release->version + ", which is older)");
    case UpdateVerdict::sameVersion:
      return result(CheckOutcome::upToDate,
                    releaseName(settings.runningVersion) + " is up to date");
    case UpdateVerdict::preRelease:
      return result(CheckOutcome::upToDate, releaseName(settings.runningVersion) +
                                                " is up to date (the update source offers " +
                                                release->version +
                                                ", a pre-release, which only a pre-release takes)");
    case UpdateVerdict::notReplaceable: {
      CheckResult refusedHere =
          result(CheckOutcome::notReplaceable,
                 notReplaceableLine(settings, release->version, installation));
      if (installation != Installation::installer) return refusedHere;
      // The setup.exe is downloaded only when asked for (downloadUpdate): a check stays small.
      if (std::optional<UpdateOffer> setup = signedSetup(settings, key, release->version, stop)) {
        refusedHere.outcome = CheckOutcome::setupOffered;
        refusedHere.offer = std::move(*setup);
      }
      return refusedHere;
    }
    case UpdateVerdict::fetchFile: {
      CheckResult available =
          result(CheckOutcome::available, releaseName(release->version) + " is available");
      available.offer = UpdateOffer{
          release->version, fileInFolder(settings.source, programFileName(settings.platform)), key,
          signature};
      return available;
    }
    case UpdateVerdict::fileTooLarge:
    case UpdateVerdict::forgedFile:
    case UpdateVerdict::install:
      break;  // only after a download
  }
  return result(CheckOutcome::refused, refused + "not understood");
}

DownloadResult downloadUpdate(const UpdateSettings& settings, const UpdateOffer& offer,
                              const std::function<void(const DownloadProgress&)>& progress,
                              std::stop_token stop) {
  if (offer.setup) return downloadSetup(settings, offer, progress, stop);
  DownloadResult downloaded;
  const std::string url = urlText(offer.file);
  DownloadFile file;
  const Status created = file.create(settings.programPath);
  if (!created.ok()) {
    downloaded.line = "the download of " + url + " failed: " + created.error;
    return downloaded;
  }
  const Fetched fetched = fetchOffered(offer, file, settings.programPath, progress, stop);
  if (!fetched.failure.empty()) {
    downloaded.line = fetched.failure;
    return downloaded;
  }

  UpdateFacts facts;
  facts.keyBuiltIn = facts.signatureReadable = facts.keyIdMatches = facts.commentVerifies = true;
  facts.commentReadable = facts.namesThisProgram = facts.namesThisPlatform = true;
  facts.versionReadable = facts.replaceable = true;
  facts.versionOrder = 1;  // all checked by checkForUpdate, which made `offer`
  facts.file = fetched.file;
  switch (decideUpdate(facts)) {
    case UpdateVerdict::install:
      downloaded.ok = true;
      downloaded.line = "downloaded and checked " + releaseName(offer.version) + " (" +
                        std::to_string(fetched.bytes) + " bytes)";
      downloaded.file = file.keep();
      return downloaded;
    case UpdateVerdict::fileTooLarge:
      downloaded.line = tooLargeLine(url);
      return downloaded;
    default:
      downloaded.line = forgedLine(url);
      return downloaded;
  }
}

void discardDownload(const DownloadResult& downloaded) {
  if (downloaded.file.empty()) return;
  deleteFileIfThere(downloaded.file);
  if (downloaded.setup) deleteFolderIfEmpty(folderOf(downloaded.file));
}
