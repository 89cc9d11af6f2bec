// Standard input as bytes, for plain mode: standard_input_posix.cpp and standard_input_win.cpp.
#pragma once

#include <cstddef>

// Waits for standard input and reads what is there, at most `capacity` bytes:
// the count, 0 at the end of input, or -1 when reading failed. A console gives UTF-8.
long readStandardInput(char* buffer, size_t capacity);
