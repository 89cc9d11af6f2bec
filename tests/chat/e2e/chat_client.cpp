#include "chat_client.h"

#include <gtest/gtest.h>

#include "chat_under_test.h"

PlainChat::~PlainChat() {
  if (process_.running()) process_.kill();
  process_.err().waitForEnd(std::chrono::seconds(2));
  const std::string errors = process_.err().text();
  for (const char* mark : {"Sanitizer", "runtime error:"}) {
    if (errors.find(mark) != std::string::npos) {
      ADD_FAILURE() << "quorv-chat reported a fault:\n" << errors;
      break;
    }
  }
}

Status PlainChat::start(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--plain"};
  all.insert(all.end(), args.begin(), args.end());
  if (Status s = process_.start(chatCommand(all)); !s.ok()) return s;
  const std::string tag = "[USERNAME]";
  std::optional<std::string> line = process_.out().waitForLine(
      [&](const std::string& l) { return l.starts_with(tag); }, chatTimeout());
  if (!line) return Status::failure("no [USERNAME] line from quorv-chat\n" + describe());
  name_ = line->substr(tag.size());
  return Status::success();
}

Status PlainChat::expectLine(const std::string& line, size_t from) {
  if (process_.out().waitForLineIndex([&](const std::string& l) { return l == line; },
                                      chatTimeout(), from)) {
    return Status::success();
  }
  return Status::failure("quorv-chat did not print \"" + line + "\"\n" + describe());
}

Status PlainChat::endInput(ExitStatus& exit) {
  process_.closeStdin();
  std::optional<ExitStatus> ended = process_.waitExit(chatTimeout());
  if (!ended) return Status::failure("quorv-chat still runs after its input ended\n" + describe());
  exit = *ended;
  return Status::success();
}

std::string PlainChat::describe() {
  return "--- quorv-chat stdout ---\n" + process_.out().text() + "\n--- stderr ---\n" +
         process_.err().text() + "\n---";
}
