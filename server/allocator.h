// How the memory allocator serves a server with one thread per connection.
#pragma once

// Bounds the allocator's per-thread pools, so that what a burst of connections touched does
// not stay with the process in proportion to the machine's processors. Call once, first, before
// any thread starts.
void limitAllocatorArenas();
