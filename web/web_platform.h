// The little of the platform that quorv-web needs beyond Asio: POSIX in web_platform_posix.cpp,
// Windows in web_platform_win.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "status.h"

// Readies the process for networking: Winsock's start-up on Windows; on POSIX the descriptor
// limit raised (a browser costs two descriptors) and SIGPIPE ignored, so that a console pipe
// whose reader went away is a failed write, not the end of the gateway.
Status startPlatform();

// The path that `path` really names, every symbolic link, junction and "." or ".." resolved;
// nothing when it does not exist. POSIX: realpath. Windows: the path of the handle that opening
// it gives (GetFinalPathNameByHandleW), since libstdc++'s canonical() there resolves no links.
std::optional<std::filesystem::path> realPath(const std::filesystem::path& path);

// The host's name as it calls itself (gethostname); empty when it has none.
std::string hostName();

// Whether standard output is a terminal (a console on Windows), where a QR code can be drawn.
bool standardOutputIsTerminal();

// How many descriptors the process may hold open (after startPlatform): POSIX, the soft limit;
// Windows, where sockets are handles without such a limit, the largest size_t.
size_t descriptorLimit();

// Windows: when standard input is a pipe, its end asks the program to stop (the service host
// closes the pipe to stop the service): `onEnd` is called once from a thread of its own when
// the pipe's writer closes it, at any time, the program's end included (so it must hold what it
// uses: stop_request.h). Elsewhere, and for any other standard input, nothing happens.
void watchStandardInputForStop(std::function<void()> onEnd);
