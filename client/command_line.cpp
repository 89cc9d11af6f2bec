#include "command_line.h"

std::u16string commandLineFor(std::u16string_view program) {
  if (!program.empty() && program.find_first_of(u" \t") == std::u16string_view::npos) {
    return std::u16string(program);
  }
  return u"\"" + std::u16string(program) + u"\"";
}
