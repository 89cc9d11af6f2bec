// The command line that starts the new program, split back the way Windows splits argv[0],
// gives the program's path for every path Windows allows (any UTF-16 text without a double
// quote or NUL). Two splitters are modelled: CommandLineToArgvW, where an opening quote runs to
// the next quote and otherwise argv[0] ends at the first space or tab; and the C runtime's,
// where every quote toggles quoting and is dropped, and a space or tab outside quotes ends
// argv[0]. Both must give the path back and consume the whole command line.
//
// Input: each byte is one UTF-16 unit of the path, except 0xFF, which takes the next two bytes
// as one unit (little endian), so that any unit can appear.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_line.h"
#include "fuzz_check.h"

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Returns argv[0] and sets `end` to where it stopped in `line`.
FUZZ_NO_COVERAGE std::u16string shellArgv0(const std::u16string& line, size_t& end) {
  size_t i = 0;
  std::u16string word;
  if (!line.empty() && line[0] == u'"') {
    for (i = 1; i < line.size() && line[i] != u'"'; ++i) word += line[i];
    if (i < line.size()) ++i;  // the closing quote
  } else {
    for (; i < line.size() && !isBlank(line[i]); ++i) word += line[i];
  }
  end = i;
  return word;
}

FUZZ_NO_COVERAGE std::u16string runtimeArgv0(const std::u16string& line, size_t& end) {
  size_t i = 0;
  bool quoted = false;
  std::u16string word;
  for (; i < line.size(); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else if (!quoted && isBlank(line[i])) {
      break;
    } else {
      word += line[i];
    }
  }
  end = i;
  return word;
}

}  // namespace

extern "C" FUZZ_NO_COVERAGE int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      path += static_cast<char16_t>(data[i + 1] | data[i + 2] << 8);
      i += 2;
    } else {
      path += static_cast<char16_t>(data[i]);
    }
  }
  if (path.find_first_of(std::u16string{u'"', u'\0'}) != std::u16string::npos) return -1;

  const std::u16string line = commandLineFor(path);
  size_t end = 0;
  FUZZ_CHECK(shellArgv0(line, end) == path && end == line.size());
  FUZZ_CHECK(runtimeArgv0(line, end) == path && end == line.size());
  return 0;
}
