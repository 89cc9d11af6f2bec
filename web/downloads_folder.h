// The downloads folder that quorv-web serves when --downloads names none: the one that ships
// with it. The packages put it where this finds it: setup.exe and the zip in `downloads`
// beside quorv-web.exe; the .deb and the tarball, whose programs live in <prefix>/bin, in
// <prefix>/lib/quorv/downloads (/usr/lib/quorv/downloads for /usr/bin/quorv-web: lib, not
// share, since the Linux client is an ELF program of this architecture).
#pragma once

#include <filesystem>
#include <string>

// Where the downloads of the program file `program` are, whether or not the folder exists.
std::filesystem::path shippedDownloadsFolder(const std::filesystem::path& program);

// The shipped downloads folder of the running program, as UTF-8 (WTF-8 on Windows), when it
// exists; empty otherwise (nothing is served then, as before any was installed).
std::string findShippedDownloads();
