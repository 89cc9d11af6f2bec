#include "updater.h"

namespace {

void printWithText(const UpdaterSystem& system, std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + 1 + text.size());
  line.append(prefix);
  line.push_back(' ');
  line.append(text);
  system.print(line);
}

// A move that cannot work would come after the target is gone, leaving the user with no program
// at all; so what can be known beforehand is checked before anything is deleted. Returns the
// reason to stop, or an empty text.
std::string reasonNotToStart(const std::string& newFile, const std::string& targetExe,
                             const UpdaterSystem& system) {
  FileIdentity fresh;
  const Status readNew = system.identify(newFile, fresh);
  if (!readNew.ok()) return "the new file " + newFile + " cannot be used: " + readNew.error;
  if (!fresh.regularFile) return "the new file " + newFile + " is not a regular file";

  // A target that cannot be read is most likely missing: the deletion loop handles that.
  FileIdentity old;
  if (system.identify(targetExe, old).ok() && old.sameFileAs(fresh)) {
    return newFile + " and " + targetExe + " are the same file; deleting the target would delete " +
           "the new file";
  }

  // A folder that cannot be read leaves the move to report its own failure.
  uint64_t targetVolume = 0;
  if (system.folderVolume(targetExe, targetVolume).ok() && targetVolume != fresh.volume) {
    return "the new file " + newFile + " is on another volume than the folder of " + targetExe +
           ", so it cannot be renamed into place";
  }
  return {};
}

}  // namespace

void runUpdater(const std::vector<std::string>& args, const UpdaterSystem& system) {
  if (args.size() != 3) {
    system.print(kUsageLine);
    return;
  }
  const std::string& newFile = args[1];
  const std::string& targetExe = args[2];

  const std::string reason = reasonNotToStart(newFile, targetExe, system);
  if (!reason.empty()) {
    printWithText(system, kReplaceFailedPrefix, reason);
    return;
  }

  // The caller may still be running the old program: its file stays locked until it ends.
  // (Where a rename replaces a file in one step, Linux, an attempt leaves the file for the move
  // to replace: see updater_platform.h.)
  for (int i = 0; i < kDeleteAttempts; ++i) {
    if (system.deletePath(targetExe).ok()) break;
    printWithText(system, kWaitingPrefix, targetExe);
    system.pause();
  }

  const Status moved = system.moveReplacing(newFile, targetExe);
  if (!moved.ok()) {
    printWithText(system, kReplaceFailedPrefix,
                  "cannot move " + newFile + " to " + targetExe + ": " + moved.error);
    return;
  }

  const Status started = system.startProgram(targetExe);
  if (!started.ok()) {
    printWithText(system, kRestartFailedPrefix, started.error);
    return;
  }
  system.print(kSuccessLine);
}
