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

// Whether the server offers `location` at all: the status line alone is read.
bool served(const HttpLocation& location, std::stop_token stop) {
  HttpGetLimits limits;
  limits.maxBodyBytes = 0;
  HttpGetCallbacks callbacks;
  callbacks.onBody = [](std::string_view) { return Status::success(); };
  const FetchResult fetched = httpGet(location, limits, callbacks, stop);
  return fetched.ok() || fetched.failure == FetchFailure::tooLarge;
}

std::string notReplaceableLine(const UpdateSettings& settings, const std::string& version,
                               Installation installation, std::stop_token stop) {
  std::string line = releaseName(version) + " is available, but ";
  const std::string& path = settings.programPath;
  switch (installation) {
    case Installation::package:
      return line + "this copy, " + path + ", belongs to the " + std::string(kPackageName) +
             " package: update the package instead (with apt, from the new release's " +
             std::string(kPackageName) + "_" + version + "_amd64.deb)";
    case Installation::installer: {
      line += "this copy, " + path + ", was installed by setup.exe: run the new release's " +
              "setup.exe instead";
      const HttpLocation setup =
          fileInFolder(settings.source, std::string(kPackageName) + "-" + version + "-setup.exe");
      if (served(setup, stop)) line += " (" + urlText(setup) + ")";
      return line;
    }
    case Installation::readOnlyFolder:
      return line + "this copy, " + path + ", cannot be replaced: you may not write to " +
             folderOf(path) + "; update it the way it was installed";
    case Installation::portable:
      break;
  }
  return line + "quorv-updater is missing beside this copy in " + folderOf(path) +
         ": unpack the whole release again to update";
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
    case UpdateVerdict::notReplaceable:
      return result(CheckOutcome::notReplaceable,
                    notReplaceableLine(settings, release->version, installation, stop));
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
  DownloadResult downloaded;
  const std::string url = urlText(offer.file);
  const std::string failedPrefix = "the download of " + url + " failed: ";
  DownloadFile file;
  const Status created = file.create(settings.programPath);
  if (!created.ok()) {
    downloaded.line = failedPrefix + created.error;
    return downloaded;
  }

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
  const FetchResult fetched = httpGet(offer.file, limits, callbacks, stop);

  UpdateFacts facts;
  facts.keyBuiltIn = facts.signatureReadable = facts.keyIdMatches = facts.commentVerifies = true;
  facts.commentReadable = facts.namesThisProgram = facts.namesThisPlatform = true;
  facts.versionReadable = facts.replaceable = true;
  facts.versionOrder = 1;  // all checked by checkForUpdate, which made `offer`
  if (fetched.failure == FetchFailure::tooLarge) {
    facts.file = OfferedFile::tooLarge;
  } else if (!fetched.ok()) {
    downloaded.line = failedPrefix + fetched.error;
    return downloaded;
  } else {
    const Status finished = file.finish(settings.programPath);
    if (!finished.ok()) {
      downloaded.line = failedPrefix + finished.error;
      return downloaded;
    }
    const Status verified = verifyFileHash(offer.key, offer.signature, hasher.finish());
    facts.file = verified.ok() ? OfferedFile::verified : OfferedFile::forged;
  }

  switch (decideUpdate(facts)) {
    case UpdateVerdict::install:
      downloaded.ok = true;
      downloaded.line = "downloaded and checked " + releaseName(offer.version) + " (" +
                        std::to_string(state.received) + " bytes)";
      downloaded.file = file.keep();
      return downloaded;
    case UpdateVerdict::fileTooLarge:
      downloaded.line = "refused " + url + ": it is larger than " +
                        std::to_string(kMaxUpdateBytes >> 20) + " MiB";
      return downloaded;
    default:
      downloaded.line = "refused " + url + ": its signature does not verify (it is not the " +
                        "file that was signed)";
      return downloaded;
  }
}
