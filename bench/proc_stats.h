// What the bench reads about the process under test.
#pragma once

#include <sys/types.h>
#include <cstdint>

// Resident memory of `pid` in KiB (VmRSS), or -1 when it cannot be read.
int64_t residentKiB(pid_t pid);

// Threads of `pid` ("Threads:" of /proc/PID/status), or -1 when it cannot be read.
int64_t threadCount(pid_t pid);

// Descriptors that `pid` holds open (entries of /proc/PID/fd), or -1 when it cannot be read.
int64_t openDescriptors(pid_t pid);

// User plus system CPU time that `pid` has used, all threads, in seconds; -1 when unreadable.
double cpuSeconds(pid_t pid);
