#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "hand_over.h"
#include "system_error.h"
#include "update_files.h"

extern char** environ;

namespace {

Status spawnFailure(const std::string& updater, int code) {
  return systemFailure("cannot start " + updater, static_cast<unsigned long>(code));
}

// The updater starts with every signal at its default and none blocked, whatever this
// program had set: ignored signals would stay ignored through exec into the new program.
int spawnUpdater(pid_t& child, const std::string& updater, const std::string& downloadedFile,
                 const std::string& programPath) {
  posix_spawnattr_t attributes;
  int rc = posix_spawnattr_init(&attributes);
  if (rc != 0) return rc;
  posix_spawn_file_actions_t actions;
  rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) {
    posix_spawnattr_destroy(&attributes);
    return rc;
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  rc = posix_spawnattr_setsigdefault(&attributes, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &none);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  // Only the standard streams pass on (glibc 2.34's closefrom action, as in the updater).
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (rc == 0) {
    std::string arg0 = updater;
    std::string arg1 = downloadedFile;
    std::string arg2 = programPath;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    rc = posix_spawn(&child, updater.c_str(), &actions, &attributes, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc;
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

}  // namespace

std::string updaterBeside(const std::string& programPath) {
  return folderOf(programPath) + "quorv-updater";
}

Status handOverToUpdater(const std::string& updater, const std::string& downloadedFile,
                         const std::string& programPath, int& exitStatus) {
  exitStatus = 1;
  // Descendants orphaned below this process (the new program, once the updater has ended)
  // become its children instead of init's, so that it can wait for them.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return lastSystemFailure("cannot wait for the new program");
  }
  // The keys that end a program end the new one alone; this process only waits.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);

  pid_t updaterPid = 0;
  const int rc = spawnUpdater(updaterPid, updater, downloadedFile, programPath);
  if (rc != 0) return spawnFailure(updater, rc);

  // Nothing that this process held (the chat connection above all) stays open while the new
  // program runs.
  ::close_range(STDERR_FILENO + 1, ~0U, 0);

  std::optional<int> newProgramStatus;
  for (;;) {
    int waitStatus = 0;
    const pid_t ended = ::waitpid(-1, &waitStatus, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: no descendant is left
    }
    // The first other descendant to end is the new program, as quorv-chat leaves no orphans
    // of its own behind while it runs.
    if (ended != updaterPid && !newProgramStatus) newProgramStatus = exitStatusOf(waitStatus);
  }

  if (fileExists(downloadedFile)) {
    // The updater said why on the terminal; nothing was replaced.
    deleteFileIfThere(downloadedFile);
    return Status::failure("quorv-updater did not replace " + programPath +
                           "; the downloaded file is deleted");
  }
  if (!newProgramStatus) {
    return Status::failure("quorv-updater replaced " + programPath + " but could not start it");
  }
  exitStatus = *newProgramStatus;
  return Status::success();
}
