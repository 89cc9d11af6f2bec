#include "input_command.h"

#include "trim.h"

namespace {

std::string_view trimEnd(std::string_view text) {
  const size_t end = text.find_last_not_of(" \t\r\f\v");
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

}  // namespace

Input parseInput(std::string_view line) {
  // The server drops a line that its trim leaves empty (any Unicode white space, U+3000 and
  // U+00A0 too) and echoes every other: a line sent is a line whose echo leaving waits for, so
  // the blank check is the server's own.
  if (trim(line).empty()) return {};
  if (line.starts_with("//"))
    line.remove_prefix(1);
  else if (line.starts_with("/")) {
    // A command is the whole line but for spaces after it; "/quit now" is no command.
    const std::string_view command = trimEnd(line);
    if (command == "/quit") return {InputKind::quit, {}};
    if (command == "/help") return {InputKind::help, {}};
    if (command == "/reconnect") return {InputKind::reconnect, {}};
    if (command == "/update") return {InputKind::update, {}};
    return {InputKind::unknown, std::string(command)};
  }
  if (line.size() > kMaxLineBytes) return {InputKind::tooLong, {}};
  return {InputKind::send, std::string(line)};
}

std::string helpText() {
  return "/help        this list\n"
         "/quit        leave the chat (also Ctrl-D on an empty line, or Ctrl-C)\n"
         "/reconnect   connect to the server again\n"
         "/update      install a newer quorv-chat from the update source, and restart\n"
         "//text       send \"/text\": a message that begins with a slash\n"
         "Keys: Left/Right, Home/End (Ctrl-A/Ctrl-E), Backspace/Delete, Up/Down for the history,\n"
         "Ctrl-U/Ctrl-K delete to the start/end, Ctrl-W the word before the cursor,\n"
         "Ctrl-Left/Ctrl-Right move by word, Ctrl-L redraws.\n";
}
