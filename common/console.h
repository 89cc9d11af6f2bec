// Console output for every program: the server, quorv-chat, quorv-web, the updater and the
// service host.
//
// Every line reaches the console in one write, so lines printed by different threads never mix
// within a line. Lines end with a single LF on every platform. On a Windows console the whole
// line is written as UTF-16 in one WriteConsoleW call, so names with emoji show correctly
// whatever the console's code page; pipes and files get the UTF-8 bytes unchanged.
// A failed console write is ignored: the console is a report, not a protocol.
#pragma once

#include <string_view>

enum class ConsoleStream { out, err };

// Writes `text` as it is (it carries its own line feeds) with one write.
void consoleWrite(ConsoleStream stream, std::string_view text);

// Writes `line` followed by one line feed, with one write.
void printLine(std::string_view line, ConsoleStream stream = ConsoleStream::out);
