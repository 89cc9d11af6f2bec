#include "input_command.h"

Input parseInput(std::string_view line) {
  if (line.empty()) return {};
  return {InputKind::send, std::string(line)};
}

std::string helpText() { return ""; }
