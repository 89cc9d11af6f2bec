#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <system_error>

#include "socket.h"
#include "system_error.h"
#include "web_platform.h"

Status startPlatform() {
  raiseDescriptorLimit();
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return lastSystemFailure("signal SIGPIPE");
  return startNetworking();
}

std::optional<std::filesystem::path> realPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

size_t descriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return static_cast<size_t>(-1);
  }
  return static_cast<size_t>(limit.rlim_cur);
}

void watchStandardInputForStop(std::function<void()>) {}
