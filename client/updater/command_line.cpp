#include "command_line.h"

std::u16string commandLineFor(std::u16string_view program) {
  if (!program.empty() && program.find_first_of(u" \t") == std::u16string_view::npos) {
    return std::u16string(program);
  }
  // Appended piece by piece: "literal" + std::u16string sets off a false -Wrestrict in GCC 12
  // at -O3 (GCC bug 105329).
  std::u16string quoted;
  quoted.reserve(program.size() + 2);
  quoted += u'"';
  quoted += program;
  quoted += u'"';
  return quoted;
}
