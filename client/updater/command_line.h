// The command line with which the updater starts the new program on Windows. Plain text logic,
// so it is built and tested on every platform.
#pragma once

#include <string>
#include <string_view>

// A command line whose argv[0], as Windows splits it, is `program`. Windows splits argv[0] at the
// first space or tab unless it is quoted, and knows no escapes in it; a path cannot hold a double
// quote, so quoting is all it needs.
std::u16string commandLineFor(std::u16string_view program);
