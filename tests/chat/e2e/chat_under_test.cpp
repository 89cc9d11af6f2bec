#include "chat_under_test.h"

#include <utility>

#include "wine.h"

namespace {

ChatTarget target;
std::string remoteServer;

}  // namespace

const ChatTarget& chatTarget() { return target; }

void setChatTarget(ChatTarget newTarget) { target = std::move(newTarget); }

const std::string& remoteServerPath() { return remoteServer; }

void setRemoteServerPath(std::string path) { remoteServer = std::move(path); }

std::vector<std::string> chatCommand(const std::vector<std::string>& args) {
  if (target.underWine) {
    keepPrivateWineserver();
    return wineCommand(target.path, args);
  }
  std::vector<std::string> argv = {target.path};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::chrono::milliseconds chatTimeout() {
  return target.underWine ? std::chrono::seconds(30) : std::chrono::seconds(10);
}
