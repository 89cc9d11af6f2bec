#include "console.h"

#include <string>

void printLine(std::string_view line, ConsoleStream stream) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  consoleWrite(stream, text);
}
