// quorv-chat's self-update, in the three steps that the chat client runs:
//
//   1. checkForUpdate: reads the small signed .minisig of this platform's program from the
//      update source and checks it (key, signature, program, platform, a strictly newer
//      version, no pre-release for a release, a program file this person may replace,
//      quorv-updater beside it). Nothing is written. A background check after joining runs
//      this on a thread of its own. For a copy that setup.exe installed, it also reads the
//      signature of that release's setup.exe (small too) and checks it, and offers that file.
//   2. downloadUpdate: fetches the program into a new file beside the running one, within
//      64 MiB, reporting progress, and checks the file's signature. Any failure, cancellation
//      included, leaves no file behind. An offered setup.exe goes into a new folder of the
//      person's own instead, and is named to them once it verifies; it is never handed over.
//   3. handOverToUpdater (hand_over.h) with updaterBeside(programPath), the downloaded file
//      and programPath; then the process ends with the exit status that it gives.
//
// Each step blocks its thread and gives its outcome as one line for people. A source that
// does not answer within 5 s is given up, and one that falls silent for 10 s.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "minisign.h"
#include "update_source.h"

inline constexpr uint64_t kMaxUpdateBytes = 64ull << 20;
inline constexpr uint64_t kMaxSignatureBytes = 8 << 10;

struct UpdateSettings {
  HttpLocation source;         // defaultUpdateSource(server), or parseUpdateSource(--update-from)
  std::string runningVersion;  // this program's version, e.g. "1.0.0"
  std::string publicKey;       // builtInUpdateKey(); empty: updates are off
  std::string programPath;     // ownProgramPath()
  std::string platform;        // thisPlatformName()
};

enum class CheckOutcome {
  available,       // a newer signed version can be installed: offer holds it
  upToDate,        // the source offers this version or an older one
  updatesOff,      // this build has no update key
  noSource,        // the signature could not be fetched (no answer, refused, not there)
  refused,         // the offer fails a check (signature, key, program, platform, version)
  notReplaceable,  // newer, but installed by the package or setup.exe, or not writable, or
                   // quorv-updater is missing: the line says what to do instead
  setupOffered,    // newer and installed by setup.exe, whose new release's setup.exe the
                   // source holds with a valid signature: offer holds it (offer.setup), and
                   // downloading it gives the line that names the checked copy
};

struct UpdateOffer {
  std::string version;  // quorv-chat's
  HttpLocation file;
  MinisignPublicKey key;
  MinisignSignature signature;  // file's
  bool setup = false;           // file is the release's setup.exe, not the program
};

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::noSource;
  // One line for people, e.g. "quorv-chat 1.1.0 is available" (the caller adds how to take it,
  // also for setupOffered).
  std::string line;
  UpdateOffer offer;  // when available or setupOffered
};

CheckResult checkForUpdate(const UpdateSettings& settings, std::stop_token stop);

struct DownloadProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;  // when the server said
};

struct DownloadResult {
  bool ok = false;
  // What went wrong, for people; or what was downloaded; for a setup.exe, the check's line
  // with the checked copy's path (ok), or without it and why (not ok).
  std::string line;
  // When ok: the checked file beside the program, the updater's to move; or (setup) the
  // checked setup.exe in a folder of the person's own, theirs to run.
  std::string file;
  bool setup = false;
};

// `progress` is called on this thread as bytes arrive.
DownloadResult downloadUpdate(const UpdateSettings& settings, const UpdateOffer& offer,
                              const std::function<void(const DownloadProgress&)>& progress,
                              std::stop_token stop);

// Deletes a downloaded file that nobody will take (a setup.exe with its folder).
void discardDownload(const DownloadResult& downloaded);
