#include "allocator.h"

// The C runtime allocates from the process heap, which all threads share: nothing grows with
// the threads' number that this could bound.
void limitAllocatorArenas() {}
