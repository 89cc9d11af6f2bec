// `quorv-chat --update`: the self-update without the room, and the hand-over to quorv-updater
// that ends every update, /update's too.
#pragma once

#include <string>

#include "update_client.h"

// Checks the update source, prints what it found; when it offers a newer signed version,
// downloads it (progress in quarters), checks it and hands it over. A copy that setup.exe
// installed gets the new release's signed setup.exe instead, downloaded into a folder of the
// person's own and checked, and ends with the line that names it (exit status 1: this copy is
// not updated). Ctrl-C and the requests to end stop it with nothing replaced and no file left.
// Gives the exit status: 0 when updated or already up to date, 1 when anything failed (nothing
// was replaced then). Informative lines go to standard output, failures to standard error.
int runUpdateCommand(const UpdateSettings& settings);

// The last thing this process does once `file` is downloaded and checked: quorv-updater beside
// this program replaces it with `file` and starts it. Call it with the terminal restored, every
// connection closed and no other thread at work. On Linux it returns once the new program has
// ended, and `exitStatus` is the new program's; on Windows once the updater has started. False
// (and `file` deleted) when the updater could not take over, said on standard error.
bool handOverUpdate(const UpdateSettings& settings, const std::string& file, int& exitStatus);
