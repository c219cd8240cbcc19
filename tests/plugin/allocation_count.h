// Counts the allocations made on the calling thread, the loaded module's included: a test
// linking allocation_count.cpp has every malloc, calloc, realloc and free of the process go
// through counting stand-ins for the C library's (glibc's own entry points do the work).
#pragma once
#include <stddef.h>

// Counting starts when one is made and ends with stop, which gives the count.
struct AllocationCount {
    AllocationCount();
    size_t stop();
};
