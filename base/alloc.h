// The one fatal path for running out of memory, and a zeroing allocation
// that takes it: start-up tables and per-window records cannot do without
// their memory, so there is nothing to go on with.
#pragma once

#include <cstddef>

// Prints "progname: out of memory" and exits with status 1.
[[noreturn]] void host_out_of_memory();

// calloc, or host_out_of_memory.
void *host_calloc(size_t count, size_t size);
