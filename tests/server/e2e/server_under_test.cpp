#include "server_under_test.h"

#include <cstdio>
#include <utility>

#include <gtest/gtest.h>

#include "wine.h"

namespace {

ServerTarget target;

}  // namespace

const ServerTarget& serverTarget() { return target; }

void setServerTarget(ServerTarget newTarget) { target = std::move(newTarget); }

std::chrono::milliseconds startupTimeout() {
  // A fresh wineserver boots its prefix's services first; on a loaded two-core machine that
  // has taken well over ten seconds.
  return target.underWine ? std::chrono::seconds(60) : std::chrono::seconds(10);
}

std::chrono::milliseconds replyTimeout() {
  return target.underWine ? std::chrono::seconds(15) : std::chrono::seconds(5);
}

ServerProcess::~ServerProcess() { stop(); }

Status ServerProcess::launch(const std::vector<std::string>& wrapper) {
  if (launched_) return Status::failure("the server was launched already");
  if (target.path.empty()) return Status::failure("no server given (--server or --server-exe)");
  if (target.underWine && !wrapper.empty()) return Status::failure("no wrapper under Wine");
  launched_ = true;
  if (target.underWine) {
    applyWineEnvironment();
    keepPrivateWineserver();
    return process_.start(wineCommand(target.path));
  }
  std::vector<std::string> argv = wrapper;
  argv.push_back(target.path);
  return process_.start(argv);
}

Status ServerProcess::start() {
  if (Status s = launch(); !s.ok()) return s;
  if (out().waitForLine([](const std::string& l) { return l == kBanner; }, startupTimeout())) {
    return Status::success();
  }
  std::string how = "still running";
  if (std::optional<ExitStatus> exit = process_.waitExit(std::chrono::milliseconds(0))) {
    how = exit->describe();
  }
  return Status::failure("no banner from the server (" + how + ")\n" + describeConsole());
}

void ServerProcess::stop() {
  if (!launched_ || stopped_) return;
  stopped_ = true;
  if (process_.running() && !process_.kill()) {
    std::fprintf(stderr, "[harness] server pid %d did not end after SIGKILL\n",
                 static_cast<int>(process_.pid()));
  }
  if (target.underWine) {
    // The wineserver and the Windows processes it started (services and the like) belong to
    // this test's namespace alone; left behind they would keep the namespace alive.
    if (Status s = endPrivateWineserver(); !s.ok()) {
      std::fprintf(stderr, "[harness] ending the wineserver: %s\n", s.error.c_str());
    }
  }
  // A sanitizer build of the server reports a fault on standard error and may carry on (a
  // ThreadSanitizer report does): the test that drove it fails.
  if (!target.underWine) {
    err().waitForEnd(std::chrono::seconds(2));
    const std::string errors = err().text();
    for (const char* mark : {"Sanitizer", "runtime error:"}) {
      if (errors.find(mark) != std::string::npos) {
        ADD_FAILURE() << "the server reported a fault:\n" << errors;
        break;
      }
    }
  }
  if (int killed = reapOrphans(); killed > 0) {
    std::fprintf(stderr, "[harness] killed %d process(es) left behind by the server\n", killed);
  }
}

Status ServerProcess::waitForConsoleLine(const std::string& line, size_t& index,
                                         std::chrono::milliseconds timeout, size_t from) {
  std::optional<size_t> found =
      out().waitForLineIndex([&](const std::string& l) { return l == line; }, timeout, from);
  if (!found) {
    return Status::failure("the server did not print \"" + line + "\"\n" + describeConsole());
  }
  index = *found;
  return Status::success();
}

Status ServerProcess::waitForConsoleLine(const std::string& line,
                                         std::chrono::milliseconds timeout) {
  size_t index = 0;
  return waitForConsoleLine(line, index, timeout);
}

Status ServerProcess::waitForConsolePrefix(const std::string& prefix, std::string& line,
                                           std::chrono::milliseconds timeout, size_t from) {
  std::optional<std::string> found = out().waitForLine(
      [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }, timeout,
      from);
  if (!found) {
    return Status::failure("the server printed no line beginning \"" + prefix + "\"\n" +
                           describeConsole());
  }
  line = *found;
  return Status::success();
}

std::string ServerProcess::describeConsole() {
  std::string text = "--- server stdout ---\n" + out().text();
  text += "\n--- server stderr ---\n" + err().text() + "\n---";
  return text;
}
