// The server's console output. Every console write of the server goes through here, and none
// may happen while `mu` is held: a console that stops taking output (a selection in a Windows
// console window, Ctrl-S in a terminal, a pipe nobody reads) blocks the write, and under `mu`
// that would freeze every client of the room. clang's thread-safety analysis checks it at
// every call (EXCLUDES).
#pragma once

#include <string_view>

#include "console.h"
#include "lock.h"

// common/ cannot name `mu`, so its writers are declared once more here with the annotation: a
// direct call under `mu` from any file that sees this header is caught as well. (The analysis
// test puts this header into every server file it checks.)
void consoleWrite(ConsoleStream stream, std::string_view text) EXCLUDES(mu);
void printLine(std::string_view line, ConsoleStream stream) EXCLUDES(mu);

// Writes `text` as it is (it carries its own line feeds) with one write.
void serverPrint(std::string_view text, ConsoleStream stream = ConsoleStream::out) EXCLUDES(mu);

// Writes `line` followed by one line feed, with one write.
void serverPrintLine(std::string_view line) EXCLUDES(mu);

// Sets the console up for a server that runs unattended: on Windows, when standard input is a
// console, QuickEdit mode goes off, so that a stray click into the window no longer starts a
// selection that pauses every console write until a key is pressed. Elsewhere it does nothing.
void prepareServerConsole();
