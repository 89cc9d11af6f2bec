// quorv-chat's self-update, in the three steps that the chat client runs:
//
//   1. checkForUpdate: reads the small signed .minisig of this platform's program from the
//      update source and checks it (key, signature, program, platform, a strictly newer
//      version, a program file this person may replace, quorv-updater beside it). Nothing is
//      written. A background check after joining runs this on a thread of its own.
//   2. downloadUpdate: fetches the program into a new file beside the running one, within
//      64 MiB, reporting progress, and checks the file's signature. Any failure, cancellation
//      included, leaves no file behind.
//   3. handOverToUpdater (hand_over.h) with updaterBeside(programPath), the downloaded file
//      and programPath; then the process ends with the exit status that it gives.
//
// Each step blocks its thread and gives its outcome as one line for people. A source that
// does not answer within 5 s is given up.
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
};

struct UpdateOffer {
  std::string version;
  HttpLocation file;
  MinisignPublicKey key;
  MinisignSignature signature;
};

struct CheckResult {
  CheckOutcome outcome = CheckOutcome::noSource;
  // One line for people, e.g. "quorv-chat 1.1.0 is available" (the caller adds how to take it).
  std::string line;
  UpdateOffer offer;  // when available
};

CheckResult checkForUpdate(const UpdateSettings& settings, std::stop_token stop);

struct DownloadProgress {
  uint64_t received = 0;
  std::optional<uint64_t> total;  // when the server said
};

struct DownloadResult {
  bool ok = false;
  std::string line;  // what went wrong, for people; or what was downloaded
  std::string file;  // the checked file beside the program, when ok: the updater's to move
};

// `progress` is called on this thread as bytes arrive.
DownloadResult downloadUpdate(const UpdateSettings& settings, const UpdateOffer& offer,
                              const std::function<void(const DownloadProgress&)>& progress,
                              std::stop_token stop);
