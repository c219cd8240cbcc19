/*
 * Implements plugin_alloc and plugin_free over malloc and free for tests. It counts the calls made
 * since the last arm and the blocks not yet freed, so a test can fail chosen allocations and then
 * check that everything was released.
 */
#include "tests/plugin/failing_alloc.h"

#include <stdlib.h>

#include "plugin/alloc.h"

static FailMode fail_mode = FAIL_NEVER;
static long fail_at, calls, live;

void failing_alloc_arm(FailMode mode, long n)
{
    fail_mode = mode;
    fail_at = n;
    calls = 0;
}

long failing_alloc_calls(void)
{
    return calls;
}

long failing_alloc_live(void)
{
    return live;
}

void *plugin_alloc(size_t size)
{
    // The call is counted before the check, so n is 1-based: FAIL_ONLY_AT with 1 fails the first
    // call. Arming does not reset live.
    ++calls;
    if ((fail_mode == FAIL_ONLY_AT && calls == fail_at) ||
        (fail_mode == FAIL_FROM && calls >= fail_at))
        return nullptr;
    void *pointer = malloc(size);
    if (pointer)
        ++live;
    return pointer;
}

void plugin_free(void *pointer)
{
    if (pointer)
        live--;
    free(pointer);
}
