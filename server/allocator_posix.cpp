#include <malloc.h>

#include "allocator.h"

// glibc gives threads arenas of their own, up to eight per processor (M_ARENA_MAX in
// mallopt(3)), and each arena keeps its top pad of touched memory when its threads are gone:
// after a storm of short connections, a thread each, the server held 17 MiB on 15 processors
// against 3.4 MiB at idle, and grew again with every storm until all 120 arenas existed. Two
// arenas bring it back to about 6 MiB on any machine (the rest is glibc's cache of thread
// stacks, bounded on its own), and cost the relay nothing that the benchmark can see: its
// writes are serialised by `mu` anyway (bench/results/notes-2026-12-18.md).
constexpr int kArenas = 2;

void limitAllocatorArenas() { (void)mallopt(M_ARENA_MAX, kArenas); }
