#include "child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "system_error.h"

extern char** environ;

namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The pids that ChildProcess objects own and have not reaped yet: reapOrphans keeps off them.
std::mutex ownedMutex;
std::set<pid_t> ownedPids;

void own(pid_t pid) {
  std::lock_guard lock(ownedMutex);
  ownedPids.insert(pid);
}

void disown(pid_t pid) {
  std::lock_guard lock(ownedMutex);
  ownedPids.erase(pid);
}

bool owned(pid_t pid) {
  std::lock_guard lock(ownedMutex);
  return ownedPids.count(pid) != 0;
}

// This process's children that no ChildProcess owns, from /proc.
std::set<pid_t> orphans() {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const pid_t self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text;
    std::getline(stat, text);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so parse from the
    // last ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (ppid == self && !owned(static_cast<pid_t>(pid))) found.insert(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.signal = WTERMSIG(raw);
  }
  return status;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (exited) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(signal);
}

ChildProcess::~ChildProcess() {
  if (running()) kill();
  closeFd(stdin_);
  out_.stop();
  err_.stop();
}

Status ChildProcess::start(const std::vector<std::string>& argv) {
  if (pid_ > 0) return Status::failure("this process object has started a program already");
  if (argv.empty()) return Status::failure("no program to start");

  // Every end is close-on-exec, so programs started later by the same test (possibly from
  // another thread) never hold these pipes; dup2 in the child clears the flag on 0, 1 and 2.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return lastSystemFailure("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) {
    Status failed = lastSystemFailure("pipe");
    close(in[0]);
    close(in[1]);
    return failed;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    Status failed = lastSystemFailure("pipe");
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return failed;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // A test may block signals in its threads; the program should start with none blocked and
  // SIGPIPE at its default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return systemFailure("cannot start " + argv[0], static_cast<unsigned long>(rc));
  }
  pid_ = pid;
  own(pid);
  stdin_ = in[1];
  out_.start(out[0]);
  err_.start(err[0]);
  return Status::success();
}

Status ChildProcess::writeStdin(const std::string& data) {
  if (stdin_ < 0) return Status::failure("standard input is closed");
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(stdin_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastSystemFailure("writing to standard input");
    done += static_cast<size_t>(n);
  }
  return Status::success();
}

void ChildProcess::closeStdin() { closeFd(stdin_); }

bool ChildProcess::reap(bool block) {
  if (exit_) return true;
  if (pid_ <= 0) return false;
  int raw = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) {
    exit_ = decode(raw);
    disown(pid_);
    return true;
  }
  return false;
}

std::optional<ExitStatus> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (reap(false)) return exit_;
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::signal(int signal) {
  if (running()) ::kill(pid_, signal);
}

std::optional<ExitStatus> ChildProcess::kill(std::chrono::milliseconds timeout) {
  signal(SIGKILL);
  return waitExit(timeout);
}

int reapOrphans(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto reapEnded = [](const std::set<pid_t>& pids) {
    for (pid_t pid : pids) {
      int raw;
      waitpid(pid, &raw, WNOHANG);
    }
  };
  for (;;) {
    std::set<pid_t> left = orphans();
    reapEnded(left);
    left = orphans();
    if (left.empty()) return 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      const int killed = static_cast<int>(left.size());
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      auto killDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!left.empty() && std::chrono::steady_clock::now() < killDeadline) {
        reapEnded(left);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = orphans();
      }
      return killed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

RunResult runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  RunResult result;
  ChildProcess child;
  result.status = child.start(argv);
  if (!result.status.ok()) return result;
  child.closeStdin();
  std::optional<ExitStatus> exit = child.waitExit(timeout);
  if (!exit) {
    child.kill();
    result.status =
        Status::failure(argv[0] + " did not end within " + std::to_string(timeout.count()) + " ms");
  } else {
    result.exit = *exit;
  }
  // The pipes end with the program (unless it left a child holding them): a short wait is
  // enough to collect its last words.
  child.out().waitForEnd(std::chrono::seconds(2));
  child.err().waitForEnd(std::chrono::seconds(2));
  result.out = child.out().text();
  result.err = child.err().text();
  return result;
}
