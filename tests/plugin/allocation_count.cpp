/*
 * Replaces malloc, calloc, realloc and free with wrappers that forward each call to the C
 * library's own entry points and add one per call while the calling thread is counting. The
 * constructor zeroes that thread's count and starts counting; stop ends counting and returns the
 * count.
 */
#include "tests/plugin/allocation_count.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
}

static thread_local bool counting = false;
static thread_local size_t allocations = 0;

extern "C" void *malloc(size_t size)
{
    allocations += counting;
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    allocations += counting;
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size)
{
    allocations += counting;
    return __libc_realloc(pointer, size);
}

extern "C" void free(void *pointer)
{
    // Freeing null releases nothing, so it is not counted.
    allocations += counting && pointer != nullptr;
    __libc_free(pointer);
}

AllocationCount::AllocationCount()
{
    allocations = 0;
    counting = true;
}

size_t AllocationCount::stop()
{
    counting = false;
    return allocations;
}
