#include "server_console.h"

void serverPrint(std::string_view text, ConsoleStream stream) { consoleWrite(stream, text); }

void serverPrintLine(std::string_view line) { printLine(line); }
