// Starts detached threads with a stack of a chosen size. The server runs one thread per client,
// thousands at once, and a handler needs little stack; the platforms' defaults (8 MiB on Linux,
// 1 MiB on Windows) would spend address space and commit charge for nothing.
#pragma once

#include <cstddef>

#include "status.h"

using ThreadEntry = void (*)(void* argument);

// Runs entry(argument) on a new detached thread. On failure nothing runs and the caller keeps
// ownership of `argument`.
Status startDetachedThread(ThreadEntry entry, void* argument, size_t stackBytes);
