// Allocation failures on demand, for the tests of what the server does when memory runs out.
// The test program's operator new and delete are replaced by malloc and free (see
// allocation_fault.cpp), which is all they do until a failure is armed.
#pragma once

#include <cstddef>

// The next allocation through operator new of at least `bytes`, in any thread, throws
// std::bad_alloc; the ones after it succeed again. 0 disarms.
void failNextAllocation(std::size_t bytes);
