#include "other_host.h"

#include <unistd.h>

#include "hermetic.h"

OtherHost::~OtherHost() {
  if (!created_) return;
  // The pair goes with the namespace that holds one of its ends.
  (void)runIp({"netns", "delete", name_});
}

Status OtherHost::create(const std::string& name, const std::string& local,
                         const std::string& remote) {
  // Namespace names live in the host's /run/netns, shared by tests running side by side.
  name_ = name + std::to_string(getpid());
  const std::string here = name_ + "a";
  const std::string there = name_ + "b";
  if (here.size() > 15) return Status::failure("interface name too long: " + here);
  if (Status s = runIp({"netns", "add", name_}); !s.ok()) return s;
  created_ = true;
  const std::vector<std::vector<std::string>> steps = {
      {"link", "add", here, "type", "veth", "peer", "name", there},
      {"link", "set", there, "netns", name_},
      {"addr", "add", local, "dev", here},
      {"link", "set", here, "up"},
      {"-n", name_, "addr", "add", remote, "dev", there},
      {"-n", name_, "link", "set", there, "up"},
      {"-n", name_, "link", "set", "lo", "up"},
  };
  for (const std::vector<std::string>& step : steps) {
    if (Status s = runIp(step); !s.ok()) return s;
  }
  return Status::success();
}

std::vector<std::string> OtherHost::command(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"ip", "netns", "exec", name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}
